#include "vcalldlg/SponsorResults.h"

#include "vcalldlg/VCallDlg.h"

#include "model/BitmapCore.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/GuiTaskQueue.h"
#include "services/TaskGui.h"

#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/SAX/LexicalHandler.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/XML/XMLString.h>

#include <functional>
#include <memory>
#include <sstream>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

// Keeps the attributes of the "banner" elements, the last one winning; notes a document type, which
// makes the whole document unusable.
class HTMLResult::XMLParserHandler : public Poco::XML::DefaultHandler, public Poco::XML::LexicalHandler {
public:
    void startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes) override
    {
        const Poco::XML::XMLString& name = localName.empty() ? qname : localName;
        if (name != "banner")
            return;
        for (int i = 0; i < attributes.getLength(); ++i) {
            const Poco::XML::XMLString& local = attributes.getLocalName(i);
            const Poco::XML::XMLString& attribute = local.empty() ? attributes.getQName(i) : local;
            if (attribute == "img")
                m_banner.image = attributes.getValue(i);
            else if (attribute == "click")
                m_banner.click = attributes.getValue(i);
        }
    }
    void startDTD(const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString&) override
    {
        m_bDocumentType = true;
    }
    void endDTD() override {}
    void startEntity(const Poco::XML::XMLString&) override {}
    void endEntity(const Poco::XML::XMLString&) override {}
    void startCDATA() override {}
    void endCDATA() override {}
    void comment(const Poco::XML::XMLChar[], int, int) override {}

    SponsorBanner m_banner;
    bool m_bDocumentType = false;
};

std::optional<SponsorBanner> ParseSponsorDocument(const std::string& body)
{
    if (body.size() > kMaxSponsorDocumentBytes)
        return std::nullopt;
    // A document type may declare entities that grow without bound: a body that names one is not
    // parsed at all (the handler also catches one in another encoding).
    if (body.find("<!DOCTYPE") != std::string::npos)
        return std::nullopt;
    HTMLResult::XMLParserHandler handler;
    try {
        Poco::XML::SAXParser parser;
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
        parser.setContentHandler(&handler);
        parser.setProperty(Poco::XML::XMLReader::PROPERTY_LEXICAL_HANDLER,
                           static_cast<Poco::XML::LexicalHandler*>(&handler));
        std::istringstream in(body);
        Poco::XML::InputSource source(in);
        parser.parse(&source);
    } catch (const Poco::Exception&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (handler.m_bDocumentType || handler.m_banner.image.empty())
        return std::nullopt;
    return handler.m_banner;
}

namespace {

class CTaskGui_Sponsor : public CTaskGui {
public:
    explicit CTaskGui_Sponsor(std::function<void()> run) : m_run(std::move(run)) {}
    void Execute() override { m_run(); }

private:
    std::function<void()> m_run;
};

void RunOnGuiThread(std::function<void()> run)
{
    ComPtr<CTaskGui> task(new CTaskGui_Sponsor(std::move(run)));
    PostGuiTask(task.Get());
}

} // namespace

void HTMLResult::OnResult(const std::string&, const std::string& data)
{
    const std::optional<SponsorBanner> banner = ParseSponsorDocument(data);
    if (!banner) {
        LogWrite(VCAL_SITE(LOG_INFO), u"HTMLResult::OnResult() - no sponsor banner in the document");
        return;
    }
    ++m_nPictures;
    FetchSponsorPicture(m_hWindow, banner->image, win::Utf8ToUtf16(banner->click));
}

void HTMLResult::OnError(const std::string& error)
{
    LogWrite(VCAL_SITE(LOG_ERROR), u"HTMLResult::OnError() - %S", error.c_str());
}

void ImageResult::OnResult(const std::string&, const std::string& data)
{
    if (data.empty() || data.size() > kMaxSponsorPictureBytes) {
        LogWrite(VCAL_SITE(LOG_ERROR), u"ImageResult::OnResult() - the sponsor picture is empty or too large; dropped");
        return;
    }
    const HWND window = m_hWindow;
    RunOnGuiThread([window, click = m_sClick, data] {
        auto picture = std::make_shared<BitmapCore>();
        if (!picture->LoadFromImageBytes(reinterpret_cast<const BYTE*>(data.data()), data.size())) {
            LogWrite(VCAL_SITE(LOG_ERROR), u"ImageResult::OnResult() - the sponsor picture does not decode");
            return;
        }
        // The window may have gone while the picture came.
        if (auto* dlg = dynamic_cast<CVCallDlg*>(win::ui::Window::FromHandle(window)); dlg && !dlg->IsDestroyed())
            dlg->ApplySponsorPicture(std::move(picture), click);
    });
}

void ImageResult::OnError(const std::string& error)
{
    LogWrite(VCAL_SITE(LOG_ERROR), u"ImageResult::OnError() - %S", error.c_str());
}

void FetchSponsorPicture(HWND window, const std::string& address, const std::u16string& click)
{
    CObjPtr<ImageResult> result(new ImageResult(window, click));
    PocoHttpHelper::GetDataFromURLAsync(result.Get(), address);
}
