// Picture transfer of contacts: self-owning web requests that stay alive in a process-wide list of
// active requests until their result arrives, and the picture download of one contact, at most one per
// user name at a time (a process-wide registry). All of it runs on the GUI thread.
#pragma once

#include "model/GUIUser.h"
#include "runtime/ComPtr.h"
#include "runtime/Streams.h"
#include "runtime/UnknownGeneric.h"
#include "services/Downloads.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>

// A web request that owns itself while it is listed. Destroying it aborts its request, so that no late
// result reaches it.
class CDynWebRequest : public CUnknownGeneric {
public:
    // Lists the request at the head of the active list, with a reference of the list; nothing when listed.
    virtual void AddToActiveList();
    // Unlists it and lets the list's reference go; nothing when not listed.
    virtual void RemoveFromActiveList();

    bool IsListed() const { return m_bListed != 0; }
    NetUsage& Usage() { return m_Usage; }

    // The holders of the runtime's shared-object maps count references through these.
    void AddRefObj() { AddRef(); }
    void ReleaseObj() { Release(); }

    // Requests in the active list (for diagnostics and tests).
    static size_t ActiveCount();
    // Aborts every listed request (its results are dropped) and unlists it (GUI thread).
    static void AbortAll();

protected:
    CDynWebRequest() = default;
    ~CDynWebRequest() override;

private:
    CDynWebRequest* m_pPrev = nullptr;
    CDynWebRequest* m_pNext = nullptr;
    NetUsage m_Usage;
    BYTE m_bListed = 0;
};

class CPicUploadDownload : public CDynWebRequest {
};

// The download of one contact's picture from the picture store.
class CPicDLoad : public CPicUploadDownload, public WEBUtils::CEventsDL {
public:
    // Holds the user and registers itself under the user's name, replacing any other download there.
    explicit CPicDLoad(CGUIUser* user);

    void SetPictureIds(const std::u16string& pictureText, const std::u16string& savedId);
    void SetUrl(const std::string& url) { m_sUrl = url; }

    // (Re)starts the download into a fresh buffer; a new start aborts the previous one.
    void StartDLoad();

    // The picture id being downloaded (what IsPictureDownloadRunning compares).
    const std::u16string& GetPictureId() const { return m_sPictureIdW; }

    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnWebFinishedDL() override;

private:
    ~CPicDLoad() override = default;
    void FinishedGuarded();

    std::string m_sPictureId;
    std::u16string m_sPictureIdW;
    std::string m_sUrl;
    ComPtr<SYSUtils::IStreamBufSolid> m_pBuffer;
    std::u16string m_sSavedId; // the picture text the cache file is written with
    CObjPtr<CGUIUser> m_pUser;
};

// What the owner of a picture upload hears when it ends.
struct IPicUploadEvents {
    virtual void OnPicUploaded() = 0;
    virtual void OnPicUploadFailed() = 0;

protected:
    ~IPicUploadEvents() = default;
};

// The upload of the signed-in user's own picture (web method UploadPicture). The picture goes as a
// JPEG whose EXIF user comment is a fresh picture id; the service's answer names where it keeps it.
class CPicULoad : public CPicUploadDownload, public SOAPUtils::CEvents {
public:
    // `events` is not counted: its owner keeps it alive while the upload runs.
    explicit CPicULoad(IPicUploadEvents* events) : m_pEvents(events) {}

    // Uploads the picture of `own` (the signed-in user) or, when it has none, completes at once with
    // an empty picture text. Either way the user hears of a picture change. Raises when the picture
    // cannot be encoded or the request cannot be written.
    void Start(CGUIUser* own);

    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    const std::u16string& GetPictureId() const { return m_sPictureId; }
    // The JPEG being uploaded (null without a picture).
    SYSUtils::IStreamBufSolid* GetData() const { return m_pData.Get(); }

private:
    ~CPicULoad() override = default;
    void Complete(NETUtils::IXmlNamedNode* result, bool withReply);

    IPicUploadEvents* m_pEvents;
    std::u16string m_sPictureId;
    ComPtr<SYSUtils::IStreamBufSolid> m_pData;
    CObjPtr<CGUIUser> m_pUser;
};

// Whether a download of `pictureId` for the user is running. A download of another picture for the user
// is dropped (and, with its last reference, aborted) and false is answered.
bool IsPictureDownloadRunning(const std::u16string& userName, const std::u16string& pictureId);
// Registers `download` under the name (null unregisters), releasing a different one registered there.
void RegisterPictureDownload(const std::u16string& userName, CPicDLoad* download);
// The download registered for the name, or null (tests and diagnostics).
ComPtr<CPicDLoad> FindPictureDownload(const std::u16string& userName);
