// The sponsor picture of the call view: the service's banner document names a picture and a click
// link; the picture is fetched and handed to the render engine of the call window's render window,
// which shows it with the link. The document and the picture come from outside: the document is read
// without a document type or external entities and within a size bound, the picture within another.
#pragma once

#include "services/PocoHttpHelper.h"

#include "platform/threads/MsgQueue.h"

#include <cstddef>
#include <optional>
#include <string>


inline constexpr std::size_t kMaxSponsorDocumentBytes = 64u << 10;
inline constexpr std::size_t kMaxSponsorPictureBytes = 2u << 20;

// The picture address and click address of a banner document.
struct SponsorBanner {
    std::string image;
    std::string click;
};

// The last "banner" element's "img" and "click" attributes (one that is missing keeps the value of an
// earlier banner); none for a body beyond kMaxSponsorDocumentBytes, one that is not a well-formed
// document, one with a document type, or one without a banner with a picture.
std::optional<SponsorBanner> ParseSponsorDocument(const std::string& body);

// The fetch of the banner document for a call window (its handle); a document with a picture starts
// the picture's fetch with an ImageResult.
class HTMLResult : public PocoHttpHelper::ResultObject {
public:
    class XMLParserHandler;
    explicit HTMLResult(HWND window) : m_hWindow(window) {}
    void OnResult(const std::string& error, const std::string& data) override;
    void OnError(const std::string& error) override;
    // Picture fetches started by this document (0 or 1).
    int PicturesStarted() const { return m_nPictures; }

private:
    HWND m_hWindow;
    int m_nPictures = 0;
};

// The fetch of the sponsor picture: decoded on the GUI thread and handed with the click address to
// the call window named by its handle, which passes it to its render window's engine.
class ImageResult : public PocoHttpHelper::ResultObject {
public:
    ImageResult(HWND window, std::u16string click) : m_hWindow(window), m_sClick(std::move(click)) {}
    void OnResult(const std::string& error, const std::string& data) override;
    void OnError(const std::string& error) override;

private:
    HWND m_hWindow;
    std::u16string m_sClick;
};

// Starts the fetch of a sponsor picture for the call window (http addresses only).
void FetchSponsorPicture(HWND window, const std::string& address, const std::u16string& click);
