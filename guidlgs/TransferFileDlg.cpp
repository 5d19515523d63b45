#include "guidlgs/TransferFileDlg.h"

#include "guiutils/SkinPictures.h"
#include "guiutils/SndMan.h"
#include "model/FormatFileSize.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/WindowHelpers.h"
#include "platform/threads/File.h"
#include "platform/ui/Messages.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/Streams.h"
#include "runtime/SysUtils.h"
#include "services/AppIds.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <Poco/DOM/NodeList.h>

#include <charconv>

using namespace win::ui;
using SYSUtils::VARIANT;

namespace {

constexpr UINT kStatusTool = 1;

using i18n::Tr;

// One %s or %u of a catalogue text filled in.
template <class... Args>
std::u16string TransferFileFormat(const std::u16string& format, Args... args)
{
    return i18n::FormatPositionalText(format, args...);
}

std::u16string Attr(Poco::XML::Node* node, const WCHAR* name) { return SYSUtils::XmlGetAttributeText(node, name); }

// A decimal text as an unsigned 64-bit number; 0 for anything else.
ULONGLONG ParseSize(const std::u16string& text)
{
    const std::string narrow = win::Utf16ToUtf8(text);
    ULONGLONG value = 0;
    const auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    return ec == std::errc() && end == narrow.data() + narrow.size() ? value : 0;
}

// The element children of a node, in order.
std::vector<Poco::XML::Element*> ChildElements(Poco::XML::Node* node)
{
    std::vector<Poco::XML::Element*> out;
    for (Poco::XML::Node* c = node ? node->firstChild() : nullptr; c; c = c->nextSibling())
        if (c->nodeType() == Poco::XML::Node::ELEMENT_NODE)
            out.push_back(static_cast<Poco::XML::Element*>(c));
    return out;
}

void LogInfo(const WCHAR* format, const std::u16string& text)
{
    LogWrite(LOG_SITE("gdgs", LOG_INFO), format, text.c_str());
}

} // namespace

BEGIN_MESSAGE_MAP(CTransferFileDlg, CUploadDlg)
ON_MESSAGE(WM_CLOSE, &CTransferFileDlg::OnCloseMsg)
ON_MESSAGE(WM_DESTROY, &CTransferFileDlg::OnDestroyMsg)
ON_MESSAGE(WM_TRANSFER_RETRY, &CTransferFileDlg::OnRetry)
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CTransferFileDlg::CTransferFileDlg(const std::u16string& request, win::ui::Window* parent)
    : CUploadDlg(IDD, kKindFileUpload, {IDC_TRANSFER_STATUS, IDC_TRANSFER_AUTOCLOSE, IDC_TRANSFER_CALLNOTE}, parent),
      m_sRequest(request), m_sTotalSize(FormatFileSize(0)), m_pRecipients(new CGUIUsers)
{
}

CTransferFileDlg::~CTransferFileDlg() = default;

BOOL CTransferFileDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    OpenControls();
    m_Tip.Create(this, TTS_ALWAYSTIP);
    m_Tip.Activate(false);
    SetParams();
    const UINT count = static_cast<UINT>(m_Files.size());
    const std::u16string format = i18n::Locale::Get().Translate(u"Sending %u file (%s)", u"Sending %u files (%s)",
                                                                 static_cast<int>(count));
    SetTitle(TransferFileFormat(format, count, m_sTotalSize.c_str()));
    m_btnCancel.setFocus();
    m_nCurrent = 0;
    UploadNextOrFinish();
    return FALSE;
}

void CTransferFileDlg::CreateControls()
{
    CUploadDlg::CreateControls();
    // As a plain static, the status line lets the pointer through to the window, which shows its tip.
    m_Status.setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CTransferFileDlg::SetTexts()
{
    CUploadDlg::SetTexts();
    SetCaption(Tr(u"Send files"));
    m_Status.SetWindowText(Tr(u"Sending files..."));
}

void CTransferFileDlg::SetParams()
{
    LogInfo(u"CTransferFileDlg::SetParams() - received to parse xml : %s", m_sRequest);
    try {
        SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlLoadDocument(win::Utf16ToUtf8(m_sRequest));
        Poco::XML::Element* root = doc ? doc->documentElement() : nullptr;
        const std::vector<Poco::XML::Element*> parts = ChildElements(root);
        if (parts.empty())
            throw 0;
        Poco::XML::Element* files = parts.front();
        m_sTotalBytes = Attr(files, u"size_bytes");
        m_sTotalSize = FormatFileSize(ParseSize(m_sTotalBytes));
        m_sSubject = Attr(files, u"subj");
        InitResultXml();
        const std::vector<Poco::XML::Element*> entries = ChildElements(files);
        LogWrite(LOG_SITE("gdgs", LOG_INFO), u"CTransferFileDlg::SetParams() - number of files : %ld",
                 static_cast<long>(entries.size()));
        if (entries.empty())
            throw 0;
        m_Files.clear();
        for (size_t i = 0; i < entries.size(); ++i) {
            auto info = std::make_unique<CFileInfo>(Attr(entries[i], u"name"), Attr(entries[i], u"path"));
            // The size the chooser saw, not the one on disk now.
            info->m_nSize = ParseSize(Attr(entries[i], u"size_bytes"));
            LogWrite(LOG_SITE("gdgs", LOG_INFO), u"CTransferFileDlg::SetParams() - found file : %ld, path : %s",
                     static_cast<long>(i), info->m_strPath.c_str());
            m_Files.push_back(std::move(info));
        }
        const std::vector<Poco::XML::Element*> users = ChildElements(parts.back());
        LogWrite(LOG_SITE("gdgs", LOG_INFO), u"CTransferFileDlg::SetParams() - number of users : %ld",
                 static_cast<long>(users.size()));
        if (parts.size() < 2 || users.empty())
            throw 0;
        if (GetMainDlg()) {
            for (size_t i = 0; i < users.size(); ++i) {
                const std::u16string jid = Attr(users[i], u"jid");
                CObjPtr<CGUIUser> user = MainDlgUserById(jid);
                if (!user)
                    continue;
                m_pRecipients->SetAt(user->GetUserName(), user);
                const std::u16string name = user->GetGuiName();
                m_sRecipientNames += (m_sRecipientNames.empty() ? u"" : u"; ") + name;
                m_sRecipientList += (m_sRecipientList.empty() ? u"" : u";\r\n") + name;
                LogWrite(LOG_SITE("gdgs", LOG_INFO), u"CTransferFileDlg::SetParams() - found user : %ld, id : %s",
                         static_cast<long>(i), jid.c_str());
            }
        }
        m_Status.SetWindowText(TransferFileFormat(Tr(u"Sending your files to: %s"), m_sRecipientNames.c_str()));
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_ERROR), u"CTransferFileDlg::SetParams() - failed to read send files xml");
    }
}

void CTransferFileDlg::InitResultXml()
{
    m_Result = SYSUtils::XmlLoadDocument("<item/>");
    Poco::XML::Element* root = m_Result ? m_Result->documentElement() : nullptr;
    if (!root)
        return;
    std::u16string jid;
    if (CObjPtr<CGUIUser> me = GetSignedInUser())
        jid = me->GetJid();
    const VARIANT values[] = {VARIANT::Bstr(jid), VARIANT::UI8(win::UtcNowFileTime()), VARIANT::Bstr(m_sTotalSize),
                              VARIANT::Bstr(m_sTotalBytes), VARIANT::Bstr(m_sSubject)};
    const WCHAR* names[] = {u"ujid", u"tm", u"size", u"size_bytes", u"subj"};
    for (size_t i = 0; i < std::size(names); ++i)
        if (!SYSUtils::XmlSetAttribute(values[i], root, names[i]))
            return;
}

std::u16string CTransferFileDlg::GetResultXml() const
{
    return m_Result ? win::Utf8ToUtf16(SYSUtils::XmlDocumentText(const_cast<Poco::XML::Document*>(m_Result.get()))) : std::u16string();
}

void CTransferFileDlg::UploadNextOrFinish()
{
    if (m_nCurrent < m_Files.size())
        UploadFile();
    else
        Finish();
}

void CTransferFileDlg::UploadFile()
{
    const CFileInfo& file = *m_Files[m_nCurrent];
    m_sUploadName = MakeUniqueName() + u".fms";
    const UINT number = static_cast<UINT>(m_nCurrent + 1);
    m_Progress.LeftCaption().SetWindowText(
        TransferFileFormat(Tr(u"Sending file %u (%u/%u)"), number, number, static_cast<UINT>(m_Files.size())));
    ComPtr<SYSUtils::IStreamFile> stream;
    const HRESULT hr = SYSUtils::GetStreamFileFactory()->CreateFile(&stream, file.m_strPath.c_str(), GENERIC_READ,
                                                          FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0,
                                                          nullptr, nullptr);
    if (FAILED(hr) || !stream) {
        OnWebErr(nullptr);
        return;
    }
    SOAPUtils::FileSender::CInput_UploadFile request;
    request.Iq().Group("file")["name"] = m_sUploadName;
    request.data = stream.Get();
    request.Send(this, SOAPUtils::COwner{m_usage, this});
}

void CTransferFileDlg::OnProgress(DWORD done, DWORD total)
{
    if (m_nCurrent < m_Files.size())
        ShowFileProgress(m_Files[m_nCurrent]->m_nSize, done, total);
}

void CTransferFileDlg::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    m_bStopped = false;
    Poco::XML::Element* root = m_Result ? m_Result->documentElement() : nullptr;
    bool recorded = false;
    if (root && m_nCurrent < m_Files.size()) {
        const CFileInfo& file = *m_Files[m_nCurrent];
        SYSUtils::XmlElementPtr entry;
        SYSUtils::XmlAppendChildElement(u"file", VARIANT(), entry, m_Result.get());
        if (entry && SYSUtils::XmlSetAttribute(VARIANT::Bstr(file.m_strName), entry, u"name") &&
            SYSUtils::XmlSetAttribute(VARIANT::Bstr(m_sUploadName), entry, u"wid") &&
            SYSUtils::XmlSetAttribute(VARIANT::Bstr(win::Utf8ToUtf16(std::to_string(
                                          static_cast<long long>(file.m_nSize)))),
                                      entry, u"size_bytes")) {
            root->appendChild(entry);
            recorded = true;
        }
    }
    if (!recorded) {
        LogWrite(LOG_SITE("gdgs", LOG_ERROR), u"CTransferFileDlg::OnSoapRes() - failed to write send files xml");
        OnWebErr(nullptr);
        return;
    }
    ++m_nCurrent;
    UploadNextOrFinish();
}

void CTransferFileDlg::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    m_usage.Abort();
    m_Progress.SetResult(CSendInfoDlg::kFailed);
    m_btnCancel.SetText(Tr(u"Close"));
    PlaySound_SendVMOrFilesFailed();
    m_bStopped = true;
}

void CTransferFileDlg::Finish()
{
    m_Status.SetWindowText(TransferFileFormat(Tr(u"Sent your files to: %s"), m_sRecipientNames.c_str()));
    m_btnCancel.SetText(Tr(u"Close"));
    m_Progress.SetResult(CSendInfoDlg::kCompleted);
    PlaySound_SendVMCompleted();
    PostStatistic(kCompletedStatistic, static_cast<DWORD>(m_Files.size()));
    if (m_pNotify)
        m_pNotify->OnFilesSent(m_pRecipients.Get(), GetResultXml());
    if (m_AutoClose.IsChecked())
        SendMessage(WM_CLOSE, 0, 0);
}

LRESULT CTransferFileDlg::OnRetry(WPARAM, LPARAM)
{
    UploadNextOrFinish();
    return 0;
}

bool CTransferFileDlg::AsksBeforeClosing() const
{
    IMainDlgHost* host = GetMainDlgHost();
    // A second double click on the caption icon closes without asking again.
    return !IsFinished() && !m_bStopped && !m_bClosing && host && host->WasSignedIn();
}

LRESULT CTransferFileDlg::OnCloseMsg(WPARAM, LPARAM)
{
    CloseAsking(AsksBeforeClosing(), Tr(u"Sending files"), 1, u"CTransferFileDlg::OnClose()", false);
    return 0;
}

LRESULT CTransferFileDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    m_Files.clear();
    AnnounceClosing(kModule, u"CTransferFileDlg::OnDestroy()", false);
    return Window::DefWindowProc(WM_DESTROY, 0, 0);
}

void CTransferFileDlg::OnMouseMove(UINT flags, POINT point)
{
    // The point is in client coordinates, the status line's place in the window's.
    const QRect status = m_Status.geometry();
    const QPoint at = QPoint(point.x, point.y) + QPoint(NonClientInsets().left(), NonClientInsets().top());
    if (status.contains(at)) {
        m_Tip.AddTool(kStatusTool, RECT{status.left(), status.top(), status.right() + 1, status.bottom() + 1},
                      m_sRecipientList);
        m_Tip.Activate(true);
        m_Tip.SetMaxTipWidth(100);
        m_Tip.SetTopmost();
        m_Tip.RelayEvent(WM_MOUSEMOVE, point);
        m_bToolShown = true;
    } else if (m_bToolShown) {
        m_Tip.DelTool(kStatusTool);
        m_bToolShown = false;
    }
    CVelmoBaseDlg::OnMouseMove(flags, point);
}
