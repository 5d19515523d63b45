#include "model/PicTransfer.h"

#include "model/ContactPictures.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/MapObject.h"
#include "runtime/SysUtilsException.h"
#include "services/AppIds.h"
#include "services/SoapMethods.h"

#include <vector>

namespace {

// The head of the process-wide list of active requests (GUI thread only).
CDynWebRequest* g_pActiveHead = nullptr;
size_t g_nActive = 0;

map_object_t<std::u16string, CPicDLoad>& Registry()
{
    static map_object_t<std::u16string, CPicDLoad> registry;
    return registry;
}

} // namespace

// ---- CDynWebRequest -----------------------------------------------------------------------------------

CDynWebRequest::~CDynWebRequest() { m_Usage.Abort(); }

void CDynWebRequest::AddToActiveList()
{
    if (m_bListed)
        return;
    m_bListed = 1;
    m_pPrev = nullptr;
    m_pNext = g_pActiveHead;
    if (g_pActiveHead)
        g_pActiveHead->m_pPrev = this;
    g_pActiveHead = this;
    ++g_nActive;
    AddRef();
}

void CDynWebRequest::RemoveFromActiveList()
{
    if (!m_bListed)
        return;
    m_bListed = 0;
    if (m_pPrev)
        m_pPrev->m_pNext = m_pNext;
    else
        g_pActiveHead = m_pNext;
    if (m_pNext)
        m_pNext->m_pPrev = m_pPrev;
    m_pPrev = m_pNext = nullptr;
    --g_nActive;
    Release();
}

size_t CDynWebRequest::ActiveCount() { return g_nActive; }

void CDynWebRequest::AbortAll()
{
    while (CDynWebRequest* request = g_pActiveHead) {
        ComPtr<CDynWebRequest> hold(request);
        request->m_Usage.Abort();
        request->RemoveFromActiveList();
    }
}

// ---- the registry -------------------------------------------------------------------------------------

void RegisterPictureDownload(const std::u16string& userName, CPicDLoad* download)
{
    auto& registry = Registry();
    CriticalSectionLock g(registry.Lock());
    if (!download) {
        registry.SetAt(userName, CObjPtr<CPicDLoad>());
        return;
    }
    registry.SetAt(userName, CObjPtr<CPicDLoad>(download));
}

ComPtr<CPicDLoad> FindPictureDownload(const std::u16string& userName)
{
    CObjPtr<CPicDLoad> found = Registry().Lookup(userName);
    return ComPtr<CPicDLoad>(found.Get());
}

bool IsPictureDownloadRunning(const std::u16string& userName, const std::u16string& pictureId)
{
    ComPtr<CPicDLoad> running = FindPictureDownload(userName);
    if (!running)
        return false;
    if (running->GetPictureId() == pictureId)
        return true;
    // Another picture for this user: the old download goes; with its list and registry references
    // gone it is destroyed and its request aborted.
    running->RemoveFromActiveList();
    RegisterPictureDownload(userName, nullptr);
    return false;
}

// ---- CPicDLoad ----------------------------------------------------------------------------------------

CPicDLoad::CPicDLoad(CGUIUser* user) : m_pUser(user)
{
    // The registry holds its own reference; the creator holds another through its ComPtr.
    RegisterPictureDownload(m_pUser->GetUserName(), this);
}

void CPicDLoad::SetPictureIds(const std::u16string& pictureText, const std::u16string& savedId)
{
    // The picture being fetched is the last word of the text; the cache file keeps the whole text.
    m_sSavedId = pictureText;
    m_sPictureIdW = savedId;
    m_sPictureId = win::Utf16ToUtf8(savedId);
}

void CPicDLoad::StartDLoad()
{
    m_pBuffer = nullptr;
    SYSUtils::NewStreamBufSolid(&m_pBuffer);
    const std::u16string url = win::Utf8ToUtf16(m_sUrl);
    LogWrite(LOG_SITE("netu", LOG_INFO), u"CPicDLoad::StartDLoad() - requesting pic to download [%s]", url.c_str());
    if (!StartDLoadPic(m_sUrl, m_pBuffer.Get(), this, Usage(), nullptr)) {
        // A URL the engine cannot take ends like a failed download.
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"CPicDLoad::OnWebErr() - error [%ld] downloading pic for user [%s]",
                 static_cast<long>(E_INVALIDARG), m_pUser->GetUserName().c_str());
        ComPtr<CPicDLoad> hold(this);
        m_pUser->m_bPictureDownloading = 0;
        m_pUser->NotifyChanged(USER_CHANGE_PHOTO);
        RemoveFromActiveList();
        if (FindPictureDownload(m_pUser->GetUserName()).Get() == this)
            RegisterPictureDownload(m_pUser->GetUserName(), nullptr);
    }
}

void CPicDLoad::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    ComPtr<CPicDLoad> hold(this);
    const std::u16string name = m_pUser->GetUserName();
    LogWrite(LOG_SITE("netu", LOG_ERROR), u"CPicDLoad::OnWebErr() - error [%ld] downloading pic for user [%s]",
             static_cast<long>(error ? error->GetHResult() : E_FAIL), name.c_str());
    m_pUser->m_bPictureDownloading = 0;
    m_pUser->NotifyChanged(USER_CHANGE_PHOTO);
    RemoveFromActiveList();
    if (FindPictureDownload(name).Get() == this)
        RegisterPictureDownload(name, nullptr);
}

void CPicDLoad::OnWebFinishedDL()
{
    ComPtr<CPicDLoad> hold(this);
    try {
        FinishedGuarded();
    } catch (const SYSUtils::SYSUtilsException& e) {
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"OnWebFinishedDLGuardedErrorHandler - error [%ld]",
                 static_cast<long>(e.GetHResult()));
    } catch (const std::exception&) {
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"OnWebFinishedDLGuardedErrorHandler - error [%ld]",
                 static_cast<long>(E_FAIL));
    }
}

void CPicDLoad::FinishedGuarded()
{
    const std::u16string name = m_pUser->GetUserName();
    LogWrite(LOG_SITE("netu", LOG_INFO),
             u"CPicDLoad::OnWebFinishedDLGuarded() - picture for user [%s] was downloaded succesfully", name.c_str());
    RemoveFromActiveList();
    if (FindPictureDownload(name).Get() == this)
        RegisterPictureDownload(name, nullptr);

    std::vector<BYTE> bytes(m_pBuffer ? m_pBuffer->GetSize() : 0);
    if (!bytes.empty())
        m_pBuffer->ReadAt(bytes.data(), static_cast<DWORD>(bytes.size()), 0);
    BitmapCore probe;
    if (DecodePictureBytes(bytes.data(), bytes.size(), probe)) {
        m_pUser->SaveCachedPicture(m_sSavedId, bytes.data(), bytes.size(), false);
        return;
    }
    m_pUser->m_bPictureDownloading = 0;
    m_pUser->NotifyChanged(USER_CHANGE_PHOTO);
}

// ---- CPicULoad ----------------------------------------------------------------------------------------

void CPicULoad::Start(CGUIUser* own)
{
    ComPtr<CPicULoad> hold(this);
    m_pUser = own;
    if (!own->m_Picture.IsEmpty()) {
        GUID id{};
        const HRESULT hr = NewRandomGuid(&id);
        if (FAILED(hr))
            SYSUtils::RaiseHResult(hr);
        m_sPictureId = win::GuidToString(id);
        own->SavePictureAsJpeg(m_pData, win::Utf16ToUtf8(m_sPictureId));
        SOAPUtils::FileSender::CInput_UploadPicture request;
        request.Group("file")["name"] = own->GetJid() + u".jpeg";
        request.data = ComPtr<SYSUtils::IStreamRandomAccess>(m_pData.Get());
        request.Send(this, SOAPUtils::COwner{Usage()});
        AddToActiveList();
    } else {
        Complete(nullptr, false);
    }
    own->NotifyChanged(USER_CHANGE_PHOTO);
}

void CPicULoad::OnSoapRes(NETUtils::IXmlNamedNode* result) { Complete(result, true); }

void CPicULoad::Complete(NETUtils::IXmlNamedNode* result, bool withReply)
{
    ComPtr<CPicULoad> hold(this);
    RemoveFromActiveList();
    std::u16string pictureText;
    if (withReply) {
        // The reply's "path" element among the answer's children.
        std::u16string path;
        if (NETUtils::IXmlNamedNode* node = NETUtils::FindObjectByName(result, u"path")) {
            ComPtr<NETUtils::IXmlElement> element;
            if (SUCCEEDED(node->QueryInterface(NETUtils::IXmlElement::kIID, element.OutVoid())) && element &&
                element->GetFirstChild()) {
                SYSUtils::WStrRef text;
                element->GetFirstChild()->GetName(text);
                path = text.Str();
            }
        }
        pictureText = path + u" " + m_sPictureId;
    }
    std::vector<BYTE> bytes(m_pData ? m_pData->GetSize() : 0);
    if (!bytes.empty())
        m_pData->ReadAt(bytes.data(), static_cast<DWORD>(bytes.size()), 0);
    if (m_pUser)
        m_pUser->SaveCachedPicture(pictureText, bytes.data(), bytes.size(), false);
    if (m_pEvents)
        m_pEvents->OnPicUploaded();
}

void CPicULoad::OnWebErr(SYSUtils::IErrorInfoEx* /*error*/)
{
    ComPtr<CPicULoad> hold(this);
    RemoveFromActiveList();
    if (m_pEvents)
        m_pEvents->OnPicUploadFailed();
}
