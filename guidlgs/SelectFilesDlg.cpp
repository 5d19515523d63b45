#include "guidlgs/SelectFilesDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/DropStorage.h"
#include "guiutils/FileDialogEx.h"
#include "guiutils/FileInfo.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/HelpTopic.h"
#include "guiutils/MemDc.h"
#include "guiutils/ValidatePaint.h"
#include "guiutils/SkinPictures.h"
#include "model/AppHelpers.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/WindowHelpers.h"
#include "platform/ui/Messages.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/OpenAddress.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/XmlDom.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

#include <cerrno>

using namespace win::ui;
using SYSUtils::VARIANT;

namespace {

constexpr UINT kSelectFilesSendStrip = 6915, kAddStrip = 6921, kSelectFilesRemoveStrip = 6920, kOpenStrip = 6922;
constexpr UINT kToolbarTile = 6929, kToolbarCentre = 6910, kBrandFrame = 5709, kProductPicture = 6930;
constexpr UINT kSelectFilesHelpStrip = 6911;
constexpr int kToolbarTop = 456;
constexpr int kMargin = 8;
constexpr UINT kSelectFilesCallNoteIcon = 6944;
constexpr UINT kRemoveContactsStrip = 5126;
constexpr UINT kHeaderPattern = 17017, kInfoIcon = 6916;

using i18n::Tr;

// The rows that are selected, first to last.
std::vector<int> SelectedRows(const ListCtrl& list)
{
    std::vector<int> rows;
    for (int i = list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = list.GetNextItem(i, LVNI_SELECTED))
        rows.push_back(i);
    return rows;
}

} // namespace

// ---- the toolbar ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSelectFilesController, Dialog)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_COMMAND(IDC_SELECTFILES_ADD, &CSelectFilesController::OnAdd)
ON_COMMAND(IDC_SELECTFILES_REMOVE, &CSelectFilesController::OnRemove)
ON_COMMAND(IDC_SELECTFILES_OPEN, &CSelectFilesController::OnOpen)
END_MESSAGE_MAP()

CSelectFilesController::CSelectFilesController(CSelectFilesDlg& owner) : Dialog(nullptr), m_owner(owner)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_Tile.LoadPngResource(nullptr, kToolbarTile);
    m_Centre.LoadPngResource(nullptr, kToolbarCentre);
    const CGlobalParams* params = CGlobalParams::GetInstance();
    if (params->m_pLogo && !params->m_pLogo->IsEmpty()) {
        m_Product.CreateFromImage(params->m_pLogo->GetImage());
        m_BrandFrame.LoadPngResource(nullptr, kBrandFrame);
    } else {
        m_Product.LoadPngResource(nullptr, kProductPicture);
    }
}

BOOL CSelectFilesController::Create(Window* parent, const RECT& rect)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(IDD));
    ModifyStyle(~0u, WS_CHILD);
    if (!CreateModeless())
        return FALSE;
    m_bCreated = true;
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_btnRemove.Create(u"", kSelectFilesRemoveStrip, this, IDC_SELECTFILES_REMOVE, 0, 6, WS_DISABLED);
    m_btnAdd.Create(u"", kAddStrip, this, IDC_SELECTFILES_ADD, 0, 6, 0);
    m_btnOpen.Create(u"", kOpenStrip, this, IDC_SELECTFILES_OPEN, 0, 6, WS_DISABLED);
    Layout();
    show();
    return TRUE;
}

int CSelectFilesController::CentreLeft() const { return (width() - m_Centre.GetWidth()) / 2; }

BOOL CSelectFilesController::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto dc(target, &client);
    if (!m_Tile.IsEmpty())
        m_Tile.DrawInRect(dc, client);
    if (!m_Centre.IsEmpty())
        m_Centre.DrawAt(dc, CentreLeft(), 0);
    if (!m_Product.IsEmpty())
        m_Product.DrawAt(dc, client.right - m_Product.GetWidth() - 5, 1);
    if (!m_BrandFrame.IsEmpty())
        m_BrandFrame.DrawAt(dc, 4, 1);
    return TRUE;
}

void CSelectFilesController::OnPaint() { ValidatePaint(this); }

void CSelectFilesController::Layout()
{
    const int left = CentreLeft();
    const struct {
        CBtnEx* button;
        int offset;
    } places[] = {{&m_btnRemove, 54}, {&m_btnAdd, 90}, {&m_btnOpen, 140}};
    for (const auto& p : places)
        if (p.button->GetSafeHwnd()) {
            p.button->MoveTo(left + p.offset, 6);
            p.button->ApplyRect();
        }
}

void CSelectFilesController::OnSize(UINT type, int cx, int cy)
{
    Dialog::DefWindowProc(WM_SIZE, type, MAKELPARAM(static_cast<WORD>(cx), static_cast<WORD>(cy)));
    Layout();
}

void CSelectFilesController::OnAdd() { m_owner.BrowseFiles(); }
void CSelectFilesController::OnRemove() { m_owner.RemoveSelectedFiles(); }
void CSelectFilesController::OnOpen() { m_owner.OnFileView(); }

// ---- the chooser ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSelectFilesDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CSelectFilesDlg::OnCreateMsg)
ON_MESSAGE(WM_CLOSE, &CSelectFilesDlg::OnCloseMsg)
ON_MESSAGE(WM_DESTROY, &CSelectFilesDlg::OnDestroyMsg)
ON_MESSAGE(WM_SELECTFILES_UPDATE, &CSelectFilesDlg::OnUpdateMsg)
ON_MESSAGE(WM_SELECTFILES_BROWSE, &CSelectFilesDlg::OnBrowseMsg)
ON_MESSAGE(WM_SELECTFILES_ADDFILES, &CSelectFilesDlg::OnAddFilesMsg)
ON_MESSAGE(WM_FILELIST_KEY, &CSelectFilesDlg::OnFileListKey)
ON_MESSAGE(WM_NOTIFY, &CSelectFilesDlg::OnNotifyMsg)
ON_COMMAND(IDC_SELECTFILES_SEND, &CSelectFilesDlg::OnSendButton)
ON_COMMAND(IDC_SELECTFILES_HELP, &CSelectFilesDlg::OnHelpButton)
ON_COMMAND(IDC_SELECTFILES_REMOVECONTACTS, &CSelectFilesDlg::OnRemoveContactsButton)
ON_MESSAGE(WM_CHECKBOX_TOGGLED, &CSelectFilesDlg::OnToggleMsg)
ON_MESSAGE(WM_VC_ADDUSERS, &CSelectFilesDlg::OnAddUsers)
ON_MESSAGE(WM_ADDCONTACTS_CLOSED, &CSelectFilesDlg::OnContactPickerClosed)
ON_MESSAGE(WM_VC_DROPUSERS, &CSelectFilesDlg::OnDropUsers)
ON_MESSAGE(WM_GROUPTREE_RBUTTONDOWN, &CSelectFilesDlg::OnTreeSelection)
ON_MESSAGE(WM_GROUPTREE_ITEM_RBUTTONDOWN, &CSelectFilesDlg::OnRButtonDownTree)
ON_MESSAGE(WM_GROUPTREE_ITEM_DBLCLK, &CSelectFilesDlg::OnLButtonDClickedTree)
END_MESSAGE_MAP()

CSelectFilesDlg::CSelectFilesDlg(Window* parent) : CVelmoBaseDlg(IDD, parent), m_pRecipients(new CGUIUsers)
{
    EnsureSkinPictures();
    m_nFrameWidth = kMargin;
    m_nFrameHeight = kMargin;
    m_Header.LoadPngResource(nullptr, kHeaderPattern);
    m_InfoIcon.LoadPngResource(nullptr, kInfoIcon);
    m_hHeaderPattern = MakePatternBitmap(m_Header);
}

CSelectFilesDlg::~CSelectFilesDlg()
{
    Unregister();
    DeleteObject(m_hHeaderPattern);
    // A chooser deleted without its window's destruction message still gives its drop target back.
    if (m_pDropTarget)
        Revoke();
}

void CSelectFilesDlg::SetRecipients(CGUIUsers* users)
{
    m_pRecipients = users ? CObjPtr<CGUIUsers>(users) : CObjPtr<CGUIUsers>(new CGUIUsers);
}

int CSelectFilesDlg::HasRecipient(CGUIUser* user) const
{
    if (m_pRecipients->GetCount() == 0)
        return 0;
    return user && m_pRecipients->Lookup(user->GetUserName()) ? 1 : -1;
}

void CSelectFilesDlg::AddUser(CGUIUser* user)
{
    try {
        if (!user)
            return;
        if (m_Tree.GetSafeHwnd())
            m_Tree.GetTree().AddUser(user, nullptr);
        m_pRecipients->SetAt(user->GetUserName(), CObjPtr<CGUIUser>(user));
        if (GetSafeHwnd())
            PostMessage(WM_SELECTFILES_UPDATE, 0, 0);
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CSelectFilesDlg::AddUser");
    }
}

BOOL CSelectFilesDlg::Create()
{
    if (!CreateModeless())
        return FALSE;
    show();
    return TRUE;
}

LRESULT CSelectFilesDlg::OnCreateMsg(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kWidth, kHeight);
    CentreInWorkArea();
    SetCaption(Tr(u"Send files"));
    return 0;
}

BOOL CSelectFilesDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    m_btnSend.m_crText = 0xFFFFFF;
    m_btnSend.Create(Tr(u"Send"), kSelectFilesSendStrip, this, IDC_SELECTFILES_SEND, 0, 0, WS_DISABLED);
    m_List.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 290, 358}, this, IDC_SELECTFILES_LIST);
    // Icon, name and size, without header texts; the name's column makes way for the scroll bar.
    m_List.InsertColumn(0, u"", LVCFMT_LEFT, 20);
    m_List.InsertColumn(1, u"", LVCFMT_LEFT, 169);
    m_List.InsertColumn(2, u"", LVCFMT_LEFT, 100);
    m_List.m_nResizeColumn = 1;
    m_List.m_nWidthWithScroll = 152;
    m_List.m_nWidthWithoutScroll = 169;
    m_Summary.Create(u"", 0, RECT{0, 0, 198, 15}, this, IDC_SELECTFILES_SUMMARY);
    m_Summary.m_crBack = 0x333333;
    m_Summary.m_bOwnBack = true;
    m_Summary.m_crText = 0xFFFFFF;
    m_Edit.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 302, 35}, this, IDC_SELECTFILES_EDIT);
    m_Edit.m_crCueText = 0x797979;
    m_AddContacts.Create(u"", this, IDC_SELECTFILES_ADDCONTACTS, RECT{0, 0, 130, 26}, 0);
    m_btnRemoveContacts.Create(u"", kRemoveContactsStrip, this, IDC_SELECTFILES_REMOVECONTACTS, 0, 0, WS_DISABLED);
    m_btnHelp.Create(u"", kSelectFilesHelpStrip, this, IDC_SELECTFILES_HELP, 0, 0, 0);
    m_btnHelp.hide();
    m_CallNote.Create(u"", RECT{0, 0, 296, 34}, this, IDC_SELECTFILES_CALLNOTE);
    m_CallNote.SetIcon(LoadSkinIcon(kSelectFilesCallNoteIcon));
    m_CallNote.m_crBack = 0x333333;
    m_CallNote.m_crText = 0xFFFFFF;
    LayoutControls();
    SetTexts();
    SetUpRecipientTree();
    Register(GetSafeHwnd(), nullptr);
    PostMessage(WM_SELECTFILES_UPDATE, 0, 0);
    return TRUE;
}

void CSelectFilesDlg::SetTexts()
{
    SetCaption(Tr(u"Send files"));
    m_Edit.SetCueText(Tr(u"Enter a short message (optional)"));
    m_btnSend.SetText(Tr(u"Send"));
    m_AddContacts.m_strLabel = Tr(u"Add");
    m_AddContacts.SetWindowText(m_AddContacts.m_strLabel);
    m_btnRemoveContacts.SetToolTipText(true, Tr(u"Remove contacts"));
    m_btnHelp.SetToolTipText(true, Tr(u"Help"));
    m_Summary.SetWindowText(m_List.GetSummaryText());
    m_CallNote.SetWindowText(Tr(u"During a video conversation the sending\nprocess will be slow."));
    if (m_Toolbar.IsCreated()) {
        m_Toolbar.m_btnRemove.SetToolTipText(true, Tr(u"Remove files"));
        m_Toolbar.m_btnAdd.SetToolTipText(true, Tr(u"Add file to file list"));
        m_Toolbar.m_btnOpen.SetToolTipText(true, Tr(u"Open file"));
    }
}

void CSelectFilesDlg::OnLangChanged()
{
    if (!GetSafeHwnd())
        return;
    SetTexts();
    update();
}

void CSelectFilesDlg::OnTrafficChanged()
{
    if (!GetSafeHwnd())
        return;
    LayoutControls();
    update();
}

void CSelectFilesDlg::SetUpRecipientTree()
{
    // A window object has its handle from the start: whether the host was made is the chooser's note.
    if (!m_bTreeMade) {
        if (!m_Tree.CreateModeless())
            return;
        m_bTreeMade = true;
    }
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    m_Tree.setGeometry(in.left() + body.left + 328, in.top() + body.top + 68, 298, 331);
    m_Tree.show();
    CGroupTree& tree = m_Tree.GetTree();
    tree.Init(FALSE);
    tree.SetViewMode(3);
    tree.SetUsers(m_pRecipients.Get());
}

void CSelectFilesDlg::LayoutControls()
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = in.left() + body.left, y = in.top() + body.top;
    m_AddContacts.setGeometry(x + (body.right - body.left) - 132, y + 1, 130, 26);
    m_btnRemoveContacts.MoveTo(x + 586, y + 35);
    m_btnRemoveContacts.ApplyRect();
    m_btnSend.MoveTo(x + 2, y + 2);
    m_btnSend.ApplyRect();
    m_btnHelp.MoveTo(x + 421, y + 6);
    m_btnHelp.ApplyRect();
    const bool call = IsTrafficOn();
    m_List.setGeometry(x + 13, y + 69, 290, call ? 315 : 358);
    m_Summary.setGeometry(x + 25, y + (call ? 390 : 434), 198, 15);
    m_CallNote.setGeometry(x + 10, y + 411, 296, 34);
    m_CallNote.setVisible(call);
    m_Edit.setGeometry(x + 326, y + 411, 302, 35);
    const RECT bar{x, y + kToolbarTop, x + (body.right - body.left), y + (body.bottom - body.top)};
    if (!m_Toolbar.IsCreated())
        m_Toolbar.Create(this, bar);
    else
        m_Toolbar.setGeometry(bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top);
}

void CSelectFilesDlg::OnDraw(HDC target)
{
    RECT body;
    GetBodyRect(&body);
    CDCEx dc(target);
    dc.FillSolidRect(0x000000, body);
    dc.FillSolidRect(0x333333, RECT{body.left, body.top, body.left + 316, body.top + kToolbarTop});
    {
        GdiTPen line(0x333333, 1);
        dc.DrawLine(line, POINT{body.left + 314, body.top}, POINT{body.left + 314, body.top + kToolbarTop});
    }
    GdiTFont bold(u"Tahoma", 12, 1);
    dc.DrawText(Tr(u"Files:"), bold, RECT{body.left + 12, body.top + 41, body.left + 92, body.top + 55},
                DT_LEFT | DT_SINGLELINE, 0xFFFFFF, CLR_INVALID, true);
    {
        GdiTPen frame(0x717171, 1);
        const int listHeight = IsTrafficOn() ? 315 : 358;
        dc.FrameRect(frame, RECT{body.left + 10, body.top + 66, body.left + 306, body.top + 69 + listHeight + 3});
    }
    if (m_hHeaderPattern)
        dc.TilePattern(m_hHeaderPattern,
                       RECT{body.left, body.top, body.right + 1, body.top + m_Header.GetHeight()},
                       POINT{body.left, body.top});
    {
        GdiTPen frame(0x717171, 1);
        dc.FrameRect(frame, RECT{body.left + 326, body.top + 66, body.left + 628, body.top + 401});
    }
    const size_t count = m_pRecipients->GetCount();
    std::u16string to = Tr(u"To:");
    if (count > 0) {
        WCHAR text[64]{};
        i18n::FormatPositional(text, std::size(text), Tr(u"To: (%d)").c_str(), static_cast<int>(count));
        to = text;
    }
    GdiTFont small(u"Tahoma", 11, 1);
    dc.DrawText(to, small, RECT{body.left + 327, body.top + 40, body.left + 527, body.top + 55},
                DT_LEFT | DT_VCENTER | DT_SINGLELINE, 0xCCCCCC, CLR_INVALID, true);
    if (m_InfoIcon.GetWidth() > 0)
        m_InfoIcon.DrawAt(target, body.left + 12, body.top + (IsTrafficOn() ? 390 : 435));
}

void CSelectFilesDlg::UpdateControls()
{
    const int rows = m_List.GetItemCount();
    const UINT selected = m_List.GetSelectedCount();
    m_btnSend.setEnabled(rows > 0 && m_pRecipients->GetCount() > 0);
    const CObjPtr<CGUIUsers> chosen = SelectedRecipients();
    m_btnRemoveContacts.setEnabled(chosen && chosen->GetCount() > 0);
    if (m_Toolbar.IsCreated()) {
        m_Toolbar.m_btnAdd.setEnabled(rows < kMaxFiles);
        m_Toolbar.m_btnRemove.setEnabled(selected > 0);
        m_Toolbar.m_btnOpen.setEnabled(selected == 1);
    }
    update();
}

std::u16string CSelectFilesDlg::CheckBatch(const std::vector<std::u16string>& paths, bool dropped,
                                           std::vector<StagedFile>& staged) const
{
    staged.clear();
    const int listed = m_List.GetItemCount();
    int added = 0;
    for (const std::u16string& path : paths) {
        const CFileInfo info(u"", path);
        if (dropped) {
            switch (info.m_nKind) {
            case CFileInfo::kFile:
                break;
            case CFileInfo::kFolder:
                return Tr(u"The operation has failed.\nYou cannot drag folders (only files are allowed).");
            case CFileInfo::kLinkBroken:
                return Tr(u"The operation has failed.\nSome of the files you selected cannot be opened.");
            default:
                return Tr(u"The operation has failed.");
            }
        }
        if (info.m_nSize > kMaxFileSize)
            return Tr(u"A single file can be up to 25 MB. \nYou selected file(s) which exceed this limit.");
        if (info.m_nSize == 0)
            return Tr(u"The file size must be greater than 0 KB.\nYou selected file(s) with only 0 KB.");
        if (!m_List.Contains(info.m_strPath) && listed + ++added > kMaxFiles)
            return Tr(u"You selected too many files at the same time.\nPlease select up to 20 files.");
        staged.emplace_back(info.m_strName, info.m_strPath);
    }
    return {};
}

void CSelectFilesDlg::AddStaged(const std::vector<StagedFile>& staged)
{
    for (const StagedFile& file : staged)
        m_List.AddFile(file.first, file.second);
    m_Summary.SetWindowText(m_List.GetSummaryText());
    PostMessage(WM_SELECTFILES_UPDATE, 0, 0);
}

void CSelectFilesDlg::EnablePicker(bool enable)
{
    if (m_pPicker && m_pPicker->GetSafeHwnd())
        m_pPicker->setEnabled(enable);
}

void CSelectFilesDlg::ShowError(const std::u16string& text)
{
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Select files"), text, false);
    box.DoModal();
}

void CSelectFilesDlg::BrowseFiles()
{
    EnablePicker(false);
    try {
        for (;;) {
            CFileDialogEx dialog(Tr(u"Select files"), OFN_ALLOWMULTISELECT | OFN_EXPLORER, u"All Files(*.*)|*.*||",
                                 this, u"Select Files Directory");
            if (dialog.DoModal() != CFileDialogEx::kIdOk)
                break;
            std::vector<StagedFile> staged;
            const std::u16string error = CheckBatch(dialog.GetPathNames(), false, staged);
            if (error.empty()) {
                AddStaged(staged);
                break;
            }
            ShowError(error);
        }
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CSelectFilesDlg::BrowseFiles()");
    }
    EnablePicker(true);
}

bool CSelectFilesDlg::AddFiles(const std::vector<std::u16string>& paths)
{
    EnablePicker(false);
    std::vector<StagedFile> staged;
    const std::u16string error = CheckBatch(paths, true, staged);
    if (!error.empty())
        ShowError(error);
    else
        AddStaged(staged);
    EnablePicker(true);
    setFocus();
    return error.empty();
}

void CSelectFilesDlg::RemoveSelectedFiles()
{
    m_List.RemoveSelected();
    m_Summary.SetWindowText(m_List.GetSummaryText());
    PostMessage(WM_SELECTFILES_UPDATE, 0, 0);
}

void CSelectFilesDlg::OnFileView()
{
    const std::vector<int> rows = SelectedRows(m_List);
    const CFileInfo* record = rows.empty() ? nullptr : m_List.GetRecord(rows.front());
    if (!record)
        return;
    std::vector<std::u16string> args;
    if (!GetOpenCommandArgs(record->m_strPath, args)) {
        LogWrite(LOG_SITE("gdgs", LOG_ERROR), u"CSelectFilesDlg::OnFileView() ->(File Association not found : %s)",
                 record->m_strPath.c_str());
        return;
    }
    if (!StartProgram(args))
        LogWrite(LOG_SITE("gdgs", LOG_ERROR), u"CSelectFilesDlg::OnFileView() ->(CreateProcess) Error number : %x",
                 static_cast<unsigned>(errno));
}

std::u16string CSelectFilesDlg::BuildRequestXml() const
{
    try {
        SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlCreateDocument();
        if (!doc)
            return {};
        SYSUtils::XmlElementPtr files;
        SYSUtils::XmlAppendChildElement(u"files", VARIANT(), files, doc.get());
        if (!files)
            return {};
        doc->appendChild(files);
        ULONGLONG total = 0;
        for (int row = 0; row < m_List.GetItemCount(); ++row) {
            const CFileInfo* record = m_List.GetRecord(row);
            if (!record)
                return {};
            SYSUtils::XmlElementPtr file;
            SYSUtils::XmlAppendChildElement(u"file", VARIANT(), file, doc.get());
            if (!file)
                return {};
            SYSUtils::XmlPutAttribute(u"path", file, VARIANT::Bstr(record->m_strPath));
            SYSUtils::XmlPutAttribute(u"name", file, VARIANT::Bstr(record->m_strName));
            SYSUtils::XmlPutAttribute(u"size_bytes", file, VARIANT::UI8(record->m_nSize));
            files->appendChild(file);
            total += record->m_nSize;
        }
        SYSUtils::XmlPutAttribute(u"size_bytes", files, VARIANT::UI8(total));
        SYSUtils::XmlPutAttribute(u"count", files, VARIANT::UI4(static_cast<uint32_t>(m_List.GetItemCount())));
        SYSUtils::XmlPutAttribute(u"subj", files, VARIANT::Bstr(m_Edit.GetWindowText()));
        return win::Utf8ToUtf16(SYSUtils::XmlDocumentText(doc.get()));
    } catch (...) {
        return {};
    }
}

void CSelectFilesDlg::OnSend()
{
    const std::u16string request = BuildRequestXml();
    if (request.empty()) {
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Velmo"), Tr(u"Global Error!!!"), false);
        box.DoModal();
        return;
    }
    try {
        if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
            host->ShowModule(kTransferModule, m_pRecipients.Get(), request, nullptr, 0, u"", 0);
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CSelectFilesDlg::OnSend()");
    }
    DestroyWindow();
}

void CSelectFilesDlg::OnSendButton() { OnSend(); }

void CSelectFilesDlg::OnHelpButton() { OpenHelpTopic(kHelpTopic); }

LRESULT CSelectFilesDlg::OnNotifyMsg(WPARAM, LPARAM lParam)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    // The list reports a click on a row as the change of its selection.
    if (hdr && hdr->idFrom == IDC_SELECTFILES_LIST && hdr->code == LVN_ITEMCHANGED)
        PostMessage(WM_SELECTFILES_UPDATE, 0, 0);
    return 0;
}

bool CSelectFilesDlg::AsksBeforeClosing() const
{
    IMainDlgHost* host = GetMainDlgHost();
    // A second double click on the caption icon closes without asking again.
    return host && host->WasSignedIn() && m_List.GetItemCount() > 0 && !m_bClosing;
}

LRESULT CSelectFilesDlg::OnCloseMsg(WPARAM, LPARAM)
{
    try {
        if (AsksBeforeClosing()) {
            if (windowHandle())
                BringWindowToForeground(windowHandle());
            CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNo, Tr(u"Select files"),
                               Tr(u"Are you sure you want to close the window without sending the file(s)?"), false);
            if (box.DoModal() != IDYES)
                return 0;
        }
        DestroyWindow();
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CSelectFilesDlg::CloseWindow()");
    }
    return 0;
}

LRESULT CSelectFilesDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(kModule, reinterpret_cast<LPARAM>(this));
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CSelectFilesDlg::OnDestroy()");
    }
    if (m_pPicker && m_pPicker->GetSafeHwnd())
        m_pPicker->DestroyWindow();
    m_pPicker = nullptr;
    if (m_Tree.GetSafeHwnd())
        m_Tree.GetTree().UnadviseAllUsers();
    Revoke();
    return Window::DefWindowProc(WM_DESTROY, 0, 0);
}

LRESULT CSelectFilesDlg::OnUpdateMsg(WPARAM, LPARAM)
{
    UpdateControls();
    return 0;
}

LRESULT CSelectFilesDlg::OnBrowseMsg(WPARAM, LPARAM)
{
    BrowseFiles();
    return 0;
}

LRESULT CSelectFilesDlg::OnAddFilesMsg(WPARAM, LPARAM lParam)
{
    // The message holds the files while it is handled.
    if (auto* files = reinterpret_cast<CStorageFiles*>(lParam))
        AddFiles(files->m_lstFiles);
    return 0;
}

LRESULT CSelectFilesDlg::OnFileListKey(WPARAM key, LPARAM)
{
    switch (key) {
    case CListCtrlFiles::kKeySelectAll:
        m_List.SelectAll();
        break;
    case CListCtrlFiles::kKeyEnter:
        if (m_Toolbar.m_btnOpen.isEnabled())
            OnFileView();
        break;
    case CListCtrlFiles::kKeyDelete:
        if (m_Toolbar.m_btnRemove.isEnabled())
            RemoveSelectedFiles();
        break;
    default:
        break;
    }
    return 0;
}

void CSelectFilesDlg::ToggleContactPicker()
{
    if (m_pPicker) {
        m_pPicker->PostMessage(WM_CLOSE, 0, 0);
        m_AddContacts.SetState(0);
        m_AddContacts.setEnabled(true);
    } else {
        auto* picker = new CAddContactsDlg(this, m_pRecipients.Get(), CAddContactsDlg::MODE_FILES,
                                           CAddContactsDlg::PAGE_CONTACTS);
        // A picker that could not be made deletes itself as its window goes.
        if (picker->Create()) {
            m_pPicker = picker;
            m_AddContacts.SetState(6);
            m_AddContacts.setEnabled(false);
        }
    }
    m_AddContacts.update();
}

LRESULT CSelectFilesDlg::OnToggleMsg(WPARAM, LPARAM id)
{
    if (static_cast<UINT>(id) == IDC_SELECTFILES_ADDCONTACTS)
        ToggleContactPicker();
    return 0;
}

LRESULT CSelectFilesDlg::OnAddUsers(WPARAM, LPARAM lParam)
{
    std::unique_ptr<CStringArray> ids(reinterpret_cast<CStringArray*>(lParam));
    try {
        m_AddContacts.setEnabled(true);
        m_AddContacts.SetState(0);
        if (ids)
            for (const std::u16string& id : *ids)
                if (CObjPtr<CGUIUser> user = MainDlgUserById(id))
                    AddUser(user.Get());
        PostMessage(WM_SELECTFILES_UPDATE, 0, 0);
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CSelectFilesDlg::OnAddUsers");
    }
    return 0;
}

LRESULT CSelectFilesDlg::OnContactPickerClosed(WPARAM, LPARAM)
{
    m_AddContacts.setEnabled(true);
    m_AddContacts.SetState(0);
    m_pPicker = nullptr;
    update();
    return 0;
}

CObjPtr<CGUIUsers> CSelectFilesDlg::SelectedRecipients() const
{
    if (!m_Tree.GetSafeHwnd())
        return {};
    const CGroupTree& tree = const_cast<CGroupTreeEx&>(m_Tree).GetTree();
    return tree.GetUsersOfItems(tree.m_selection);
}

void CSelectFilesDlg::RemoveRecipients()
{
    const CObjPtr<CGUIUsers> chosen = SelectedRecipients();
    if (chosen) {
        CGroupTree& tree = m_Tree.GetTree();
        for (size_t i = 0; i < chosen->GetCount(); ++i)
            if (CObjPtr<CGUIUser> user = chosen->GetAt(i)) {
                tree.RemoveUser(user.Get(), FALSE);
                m_pRecipients->SetAt(user->GetUserName(), CObjPtr<CGUIUser>());
            }
    }
    PostMessage(WM_SELECTFILES_UPDATE, 0, 0);
    update();
    RefreshPicker();
}

void CSelectFilesDlg::RefreshPicker()
{
    if (!m_pPicker)
        return;
    m_pPicker->SetExistingUsers(m_pRecipients.Get());
    m_pPicker->LoadContacts();
}

bool CSelectFilesDlg::CanAcceptFiles(const std::vector<std::u16string>& paths) const { return HasFileToSend(paths); }

bool CSelectFilesDlg::CanAcceptUsers(const std::vector<std::u16string>& ids) const
{
    for (const std::u16string& id : ids)
        if (CObjPtr<CGUIUser> user = MainDlgUserById(id)) {
            const int type = user->GetUserType();
            if (type == USER_SKYPE || type == USER_BUDDY || type == USER_FACEBOOK)
                return false;
        }
    return true;
}

LRESULT CSelectFilesDlg::OnDropUsers(WPARAM, LPARAM lParam)
{
    try {
        bool added = false;
        if (auto* users = reinterpret_cast<CStorageUsers*>(lParam))
            for (const std::u16string& id : users->m_lstIds) {
                CObjPtr<CGUIUser> user = MainDlgUserById(id);
                // A contact that no roster data has filled, or one already taken, is left out.
                if (!user || user->m_nPresence == PRESENCE_UNKNOWN || HasRecipient(user.Get()) == 1)
                    continue;
                AddUser(user.Get());
                added = true;
            }
        if (added)
            RefreshPicker();
        update();
        PostMessage(WM_SELECTFILES_UPDATE, 0, 0);
        setFocus();
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CSelectFilesDlg::OnDropUsers");
    }
    return 0;
}

void CSelectFilesDlg::OnRegistered()
{
    m_pFormats[FORMAT_FILES]->m_bEnabled = TRUE;
    m_pFormats[FORMAT_USERS]->m_bEnabled = TRUE;
}

bool CSelectFilesDlg::CanDrop(DWORD keyState, int x, int y, DWORD& effect)
{
    effect = DROPEFFECT_NONE;
    if (HasFormatAt(FORMAT_FILES)) {
        CObjPtr<CStorageFiles> files(new CStorageFiles);
        if (!GetDroppedFiles(files.Get()) || !CanAcceptFiles(files->m_lstFiles))
            return false;
        effect = DROPEFFECT_COPY;
        return true;
    }
    CObjPtr<CStorageUsers> users(new CStorageUsers);
    if (HasFormatAt(FORMAT_USERS) && GetDroppedUsers(users.Get()) && !CanAcceptUsers(users->m_lstIds))
        return false;
    return CDropTargetBinder::CanDrop(keyState, x, y, effect);
}

DWORD CSelectFilesDlg::OnDrop(DWORD keyState, int x, int y)
{
    if (!HasFormatAt(FORMAT_FILES))
        return CDropTargetBinder::OnDrop(keyState, x, y);
    CObjPtr<CStorageFiles> files(new CStorageFiles);
    if (!GetDroppedFiles(files.Get()))
        return DROPEFFECT_NONE;
    // The message owns one reference, released with it whether or not it is delivered.
    files->AddRefObj();
    std::shared_ptr<void> payload(files.Get(), [](void* p) { static_cast<CStorageFiles*>(p)->ReleaseObj(); });
    return win::PostMessagePayload(GetSafeHwnd(), WM_SELECTFILES_ADDFILES, 0, std::move(payload)) ? DROPEFFECT_COPY
                                                                                                   : DROPEFFECT_NONE;
}

LRESULT CSelectFilesDlg::OnTreeSelection(WPARAM, LPARAM)
{
    const CObjPtr<CGUIUsers> chosen = SelectedRecipients();
    m_btnRemoveContacts.setEnabled(chosen && chosen->GetCount() > 0);
    return 0;
}

LRESULT CSelectFilesDlg::OnRButtonDownTree(WPARAM, LPARAM)
{
    try {
        OnTreeSelection(0, 0);
        IMainDlgHost* host = GetMainDlgHost();
        const CObjPtr<CGUIUsers> chosen = SelectedRecipients();
        if (!host || !host->MainDlg() || !chosen)
            return 0;
        host->SetTargetUsers(kTargetSource, chosen.Get());
        const POINT at = GetCursorPos();
        host->ShowPopupMenu(chosen->GetCount() == 1 ? kMenuOneContact : kMenuContacts, at.x, at.y, 0, 0,
                            GetSafeHwnd(), -1, nullptr, 0);
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CSelectFilesDlg::OnRButtonDownTree");
    }
    return 0;
}

LRESULT CSelectFilesDlg::OnLButtonDClickedTree(WPARAM wParam, LPARAM lParam)
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        const CObjPtr<CGUIUsers> chosen = SelectedRecipients();
        if (!host || !host->MainDlg() || !chosen)
            return 0;
        host->SetTargetUsers(kTargetSource, chosen.Get());
        host->PostToMainDlg(WM_GROUPTREE_ITEM_DBLCLK, wParam, lParam);
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CSelectFilesDlg::OnLButtonDClickedTree");
    }
    return 0;
}
