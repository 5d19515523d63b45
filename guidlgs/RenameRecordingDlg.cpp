#include "guidlgs/RenameRecordingDlg.h"

#include "guiutils/DCEx.h"
#include "model/AppHelpers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/threads/File.h"
#include "platform/ui/Messages.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SettingsFolders.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

using hist::CVCLRMgrEntry;

namespace {

constexpr std::u16string_view kForbidden = u"\\/:*?\"<>|";
constexpr std::u16string_view kExtension = u".flv";
constexpr COLORREF kEditFrame = 0xCCCCCC, kEditText = 0x666666, kRenameRecordingWhite = 0xFFFFFF;
constexpr DWORD kRenameRecordingEditStyle = 0x50010080; // child, visible, tab stop, auto horizontal scroll

using i18n::Tr;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000 || c == 0xA0; }

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string ForbiddenText()
{
    return Tr(u"The file name cannot contain any of the following characters: ") + std::u16string(kForbidden);
}

DWORD Win32FromErrno(int e)
{
    if (e == EEXIST)
        return CRenameRecordingDlg::kErrorExists;
    if (e == ENOENT)
        return CRenameRecordingDlg::kErrorNotFound;
    return win::Win32ErrorFromErrno(e);
}

} // namespace

BEGIN_MESSAGE_MAP(CRenameRecordingDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CRenameRecordingDlg::OnCreate)
ON_COMMAND(IDC_SAVE, &CRenameRecordingDlg::OnBtnSave)
ON_COMMAND(IDC_CANCEL, &CRenameRecordingDlg::OnBtnCancel)
ON_MESSAGE(WM_EDIT_ENTER, &CRenameRecordingDlg::OnEditEnter)
END_MESSAGE_MAP()

CRenameRecordingDlg::CRenameRecordingDlg(win::ui::Window* parent, CVCLRMgrEntry* entry, bool published)
    : CVelmoBaseDlg(IDD, parent), m_entry(entry), m_bPublished(published)
{
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    if (entry)
        m_sCurrentName = published ? entry->m_sTitle : entry->m_sName;
}

CRenameRecordingDlg::~CRenameRecordingDlg()
{
    // A reply that comes after the dialog went reaches nobody.
    try {
        m_usage.Abort();
    } catch (...) {
    }
}

// ---- the window ----------------------------------------------------------------------------------

LRESULT CRenameRecordingDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    CenterOnMonitor();
    return 0;
}

BOOL CRenameRecordingDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = body.left + in.left(), y = body.top + in.top();
    auto at = [&](int left, int top, int w, int h) { return RECT{x + left, y + top, x + left + w, y + top + h}; };
    m_lblCurrent.Create(u"", WS_CHILD | WS_VISIBLE, at(80, 15, 231, 15), this, IDC_CURRENT_LABEL);
    m_lblCurrentName.m_bBold = true;
    m_lblCurrentName.m_bNoRtl = true;
    m_lblCurrentName.Create(u"", WS_CHILD | WS_VISIBLE, at(80, 29, 231, 15), this, IDC_CURRENT_NAME);
    m_lblNew.Create(u"", WS_CHILD | WS_VISIBLE, at(80, 58, 231, 13), this, IDC_NEW_LABEL);
    for (CStaticEx* s : {&m_lblCurrent, &m_lblCurrentName, &m_lblNew})
        s->m_crBack = kBodyColour;

    m_editName.m_nTextLimit = kNameLimit;
    m_editName.CreateSubclassed(kRenameRecordingEditStyle, at(79, 76, 220, 20), this, IDC_NEW_NAME);
    m_editName.m_crFrame = m_editName.m_crInnerFrame = m_editName.m_crDisabledInnerFrame = kEditFrame;
    m_editName.m_crBack = m_editName.m_crDisabledBack = kRenameRecordingWhite;
    m_editName.RecreateBrushes();
    m_editName.m_crText = m_editName.m_crDisabledText = m_editName.m_crCueText = kEditText;
    m_editName.SetLimitText(kNameLimit);

    m_btnSave.Create(u"", kButtonStrip, this, IDC_SAVE, x + 152, y + 131, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_btnCancel.Create(u"", kButtonStrip, this, IDC_CANCEL, x + 239, y + 131, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    ApplyTexts();
    m_btnSave.setFocus();
    return FALSE;
}

void CRenameRecordingDlg::ApplyTexts()
{
    SetCaption(Tr(u"Rename file"));
    m_lblCurrent.SetWindowText(Tr(u"Current file name:"));
    m_lblCurrentName.SetWindowText(m_sCurrentName);
    m_lblNew.SetWindowText(Tr(u"New file name:"));
    m_btnSave.SetWindowText(Tr(u"Save"));
    m_btnCancel.SetWindowText(Tr(u"Cancel"));
    m_editName.SetCueText(Tr(u"Enter a file name"));
    Invalidate();
}

void CRenameRecordingDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    CDCEx out(dc);
    out.FillSolidRect(kBodyColour, body);
    // The main window's strip is optional: without it the dialog goes on without the icon.
    try {
        if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
            if (QPainter* painter = win::gdi::PreparePainter(dc))
                host->DrawIconFromStrip(*painter, body.left + 10, body.top + 15, kStripCell);
    } catch (...) {
    }
    out.GradientFillV(RECT{body.left, body.top + 128, body.right, body.top + 141}, 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(RECT{body.left, body.top + 141, body.right, body.top + 154}, 0x525252, 0x6D6D6D);
}

void CRenameRecordingDlg::OnLangChanged()
{
    if (!IsDestroyed())
        ApplyTexts();
}

void CRenameRecordingDlg::OnOK()
{
    if (m_btnSave.isEnabled())
        OnBtnSave();
    else
        CVelmoBaseDlg::OnOK();
}

// Enter in the name's edit is Enter in the dialog.
LRESULT CRenameRecordingDlg::OnEditEnter(WPARAM, LPARAM)
{
    OnOK();
    return 0;
}

void CRenameRecordingDlg::OnBtnCancel() { EndDialog(win::ui::IDCANCEL); }

void CRenameRecordingDlg::ShowMessage(const std::u16string& text)
{
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Recorded files"), text, false);
    box.DoModal();
}

std::u16string CRenameRecordingDlg::FailureText(DWORD code)
{
    if (code == kErrorNotFound)
        return Tr(u"Rename failed. The file does not exist.");
    if (code == kErrorExists)
        return Tr(u"Rename failed. The file name already exists.");
    return ForbiddenText();
}

void CRenameRecordingDlg::MarkChanged()
{
    if (hist::CVCLRMgr* store = hist::GetVCLRMgr()) {
        store->ArmAutoSave();
        store->OnChanged(0);
    }
}

// ---- renaming ------------------------------------------------------------------------------------

std::u16string CRenameRecordingDlg::CleanName(const std::u16string& typed, bool& forbidden)
{
    size_t from = 0, to = typed.size();
    while (from < to && IsBlank(typed[from]))
        ++from;
    while (to > from && IsBlank(typed[to - 1]))
        --to;
    std::u16string text = typed.substr(from, to - from);
    forbidden = text.find_first_of(kForbidden) != std::u16string::npos;
    if (forbidden)
        return {};
    // A five-character name keeps its ending (".flv" alone, or one letter and ".flv").
    if (text.size() >= 6) {
        bool ending = true;
        for (size_t i = 0; i < kExtension.size(); ++i)
            ending = ending && Lower(text[text.size() - kExtension.size() + i]) == kExtension[i];
        if (ending)
            text.resize(text.size() - kExtension.size());
    }
    return text;
}

DWORD CRenameRecordingDlg::RenameWithoutReplacing(const std::u16string& from, const std::u16string& to)
{
    // Never over another recording: the plain rename would replace an existing target.
    if (::renameat2(AT_FDCWD, win::Utf16ToUtf8(from).c_str(), AT_FDCWD, win::Utf16ToUtf8(to).c_str(),
                    RENAME_NOREPLACE) == 0)
        return 0;
    return Win32FromErrno(errno);
}

DWORD CRenameRecordingDlg::ProbeNewFile(const std::u16string& path)
{
    const std::string name = win::Utf16ToUtf8(path);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        // A file already there is a name the folder takes; it is left as it is.
        return errno == EEXIST ? 0 : Win32FromErrno(errno);
    ::close(fd);
    ::unlink(name.c_str());
    return 0;
}

void CRenameRecordingDlg::OnBtnSave()
{
    try {
        CVCLRMgrEntry* entry = m_entry.Get();
        if (!entry)
            return;
        bool forbidden = false;
        const std::u16string text = CleanName(m_editName.GetWindowText(), forbidden);
        if (forbidden) {
            ShowMessage(ForbiddenText());
            return;
        }
        if (text.empty()) {
            ShowMessage(Tr(u"The file name cannot be empty."));
            return;
        }
        std::u16string path = GetRecordedFilesFolder(false);
        AppendPathComponent(path, text + std::u16string(kExtension));
        if (m_bPublished) {
            if (const DWORD code = ProbeNewFile(path)) {
                ShowMessage(FailureText(code));
                return;
            }
            SOAPUtils::Messages::CInput_RenamePublishedFile request;
            request.Group("file")["id"] = entry->m_sFileId;
            request.Group("file")["name"] = text;
            m_sNewName = text;
            request.Send(this, SOAPUtils::COwner{m_usage});
            return;
        }
        if (const DWORD code = RenameWithoutReplacing(entry->GetFilePath(), path)) {
            ShowMessage(FailureText(code));
            return;
        }
        entry->m_sName = text;
        MarkChanged();
        EndDialog(win::ui::IDOK);
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_ERROR), u"CRenameRecordingDlg::OnBtnSave");
    }
}

void CRenameRecordingDlg::OnSoapRes(NETUtils::IXmlNamedNode* /*result*/)
{
    if (CVCLRMgrEntry* entry = m_entry.Get())
        entry->m_sTitle = m_sNewName;
    MarkChanged();
    EndDialog(win::ui::IDOK);
}

void CRenameRecordingDlg::OnWebErr(SYSUtils::IErrorInfoEx* /*error*/)
{
    LogWrite(LOG_SITE("gdgs", LOG_ERROR), u"CRenameRecordingDlg::OnWebErr");
    ShowMessage(Tr(u"Rename failed."));
}
