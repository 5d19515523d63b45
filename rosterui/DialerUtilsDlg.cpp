#include "rosterui/DialerUtilsDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MarkupText.h"
#include "guiutils/MemDc.h"
#include "guiutils/MenuXP.h"
#include "guiutils/SkinPictures.h"
#include "model/ExtendedRosterItems.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Menu.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Format.h"
#include "rosterui/DialerMessages.h"
#include "rosterui/EditPhoneItemDlg.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

#include <algorithm>

using namespace win::ui;

namespace {

constexpr COLORREF kDialerUtilsBack = 0x333333, kFrame = 0x717171, kDialerUtilsBlack = 0x000000, kTitle = 0xCCCCCC;
constexpr COLORREF kSearchBack = 0xB4B4B4, kSearchFrame = 0x828282, kSearchInnerFrame = 0x333333;
constexpr UINT kDialerUtilsCloseStrip = 16086, kPhoneBookStrip = 16104;
constexpr UINT kLeftCap = 16088, kRightCap = 16087, kHeaderFill = 16089, kPageIcons = 16091, kDialerUtilsEmptyPicture = 16096;
constexpr int kPageIconWidth = 22, kPageIconHeight = 20;
constexpr UINT kSearchLimit = 30;

const LogSite* DialerUtilsErrorSite()
{
    static const LogSite site = *LOG_SITE_NAMED("rstr", u"DialerUtilsDlg", LOG_ERROR);
    return &site;
}

using i18n::Tr;

IMainDlgHost* DialerUtilsMainHost() { return GetMainDlg() ? GetMainDlgHost() : nullptr; }

void DialerUtilsSetPlace(Window& w, int x, int y, int width, int height)
{
    if (!w.IsDestroyed())
        w.setGeometry(x, y, std::max(width, 0), std::max(height, 0));
}

} // namespace

BEGIN_MESSAGE_MAP(CDialerUtilsDlg, win::ui::Dialog)
ON_MESSAGE(WM_CREATE, &CDialerUtilsDlg::OnCreate)
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_SHOWWINDOW, &CDialerUtilsDlg::OnShowWindow)
ON_MESSAGE(WM_SIZE, &CDialerUtilsDlg::OnSize)
ON_MESSAGE(WM_DESTROY, &CDialerUtilsDlg::OnDestroy)
ON_COMMAND(CDialerUtilsDlg::IDC_CLOSE, &CDialerUtilsDlg::OnClose)
ON_COMMAND(CDialerUtilsDlg::IDC_PHONE_BOOK, &CDialerUtilsDlg::OnPhoneBookButton)
ON_CONTROL(EN_CHANGE, CDialerUtilsDlg::IDC_SEARCH, &CDialerUtilsDlg::OnSearchChange)
ON_MESSAGE(WM_DIALER_LIST_CHANGED, &CDialerUtilsDlg::OnListChanged)
ON_MESSAGE(WM_DIALER_LIST_MENU, &CDialerUtilsDlg::OnListMenu)
ON_MESSAGE(WM_HISTORY_LIST_KEY, &CDialerUtilsDlg::OnListKey)
ON_COMMAND(CDialerUtilsDlg::IDM_EDIT_ENTRY, &CDialerUtilsDlg::OnEditEntry)
ON_COMMAND(CDialerUtilsDlg::IDM_REMOVE_ENTRY, &CDialerUtilsDlg::OnRemoveEntry)
ON_COMMAND(CDialerUtilsDlg::IDM_REMOVE_DIALED, &CDialerUtilsDlg::OnRemoveDialed)
END_MESSAGE_MAP()

CDialerUtilsDlg::CDialerUtilsDlg() : Dialog(nullptr), m_dialed(true, false)
{
    setWindowFlags(Qt::Widget);
    EnsureSkinPictures();
    m_leftCap.LoadPngResource(nullptr, kLeftCap);
    m_rightCap.LoadPngResource(nullptr, kRightCap);
    m_headerFill.LoadPngResource(nullptr, kHeaderFill);
    m_pageIcons.LoadPngResource(nullptr, kPageIcons);
    m_emptyPicture.LoadPngResource(nullptr, kDialerUtilsEmptyPicture);
    m_dialed.setParent(this);
    m_dialed.SetDlgCtrlID(IDC_DIALED);
    m_phoneBook.setParent(this);
    m_phoneBook.SetDlgCtrlID(IDC_PHONE_BOOK_LIST);
}

CDialerUtilsDlg::~CDialerUtilsDlg() { Unregister(); }

BOOL CDialerUtilsDlg::Create(Window* parent) { return CreateChildDialog(*this, parent, kTemplateId); }

LRESULT CDialerUtilsDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    DefWindowProc(WM_CREATE, wParam, lParam);
    return m_savePane.Create(this) ? 0 : -1;
}

BOOL CDialerUtilsDlg::OnInitDialog()
{
    m_btnClose.Create(u"", kDialerUtilsCloseStrip, this, IDC_CLOSE, 0, 0, 0);
    m_btnPhoneBook.Create(u"", kPhoneBookStrip, this, IDC_PHONE_BOOK, 0, 0, 0);
    m_search.CreateSubclassed(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, RECT{5, 26, 180, 48}, this,
                              IDC_SEARCH);
    m_dialed.hide();
    m_savePane.hide();
    LayoutControls();
    InitTexts();
    InitLists();
    return TRUE;
}

void CDialerUtilsDlg::InitTexts()
{
    m_search.m_crBack = kSearchBack;
    m_search.m_crText = m_search.m_crCueText = kDialerUtilsBlack;
    m_search.m_crFrame = kSearchFrame;
    m_search.m_crInnerFrame = kSearchInnerFrame;
    m_search.RecreateBrushes();
    m_search.m_nTextLimit = kSearchLimit;
    if (!m_search.IsDestroyed())
        m_search.SetLimitText(kSearchLimit);
    m_search.SetCueText(Tr(kSearchCue));
    m_search.Invalidate();
    m_btnClose.SetToolTipText(true, Tr(u"Close"));
    m_btnPhoneBook.SetToolTipText(true, Tr(u"Open Velmo phone book"));
}

void CDialerUtilsDlg::InitLists()
{
    m_dialed.PreSubclassWindow();
    m_dialed.m_nAdjustedColumn = 2;
    m_dialed.m_nWidthWithScrollBar = 86;
    m_dialed.m_nWidthWithoutScrollBar = 86;
    m_dialed.InsertColumn(0, u"", LVCFMT_LEFT, 24);
    m_dialed.InsertColumn(1, u"", LVCFMT_LEFT, 93);
    m_dialed.InsertColumn(2, u"", LVCFMT_LEFT, 86);
    m_phoneBook.InsertColumn(0, u"", LVCFMT_LEFT, 92);
    m_phoneBook.InsertColumn(1, u"", LVCFMT_LEFT, 111);
    m_phoneBook.PreSubclassWindow();
    for (auto [list, state] : {std::pair<ListCtrl*, SkinScrollState*>{&m_dialed, &m_dialedScroll},
                               std::pair<ListCtrl*, SkinScrollState*>{&m_phoneBook, &m_phoneBookScroll}}) {
        SkinScrollbars_Install(state, list);
        if (SkinScrollState* skinned = SkinScrollbars_StateOf(list->GetSafeHwnd())) {
            skinned->vert.style = 2;
            list->SendMessage(WM_NCPAINT, 1, 0);
        }
    }
}

void CDialerUtilsDlg::LayoutControls()
{
    if (m_btnClose.IsDestroyed() || !m_btnClose.GetStrip())
        return;
    const RECT c = GetClientRect();
    const int h = c.bottom - c.top;
    DialerUtilsSetPlace(m_btnClose, c.right - 37, c.top + 2, 21, 13);
    DialerUtilsSetPlace(m_dialed, c.left + 3, c.top + 25, 220, h - 27);
    DialerUtilsSetPlace(m_phoneBook, c.left + 3, c.top + 51, 220, h - 53);
    DialerUtilsSetPlace(m_savePane, c.left + 3, c.top + 25, 220, h - 27);
    DialerUtilsSetPlace(m_search, c.left + 5, c.top + 26, 175, 22);
    DialerUtilsSetPlace(m_btnPhoneBook, c.left + 188, c.top + 26, 34, 22);
}

LRESULT CDialerUtilsDlg::OnSize(WPARAM, LPARAM)
{
    LayoutControls();
    Invalidate();
    return 0;
}

LRESULT CDialerUtilsDlg::OnShowWindow(WPARAM show, LPARAM)
{
    if (show && m_nMode == kPhoneBook) {
        m_search.SetCueText(Tr(kSearchCue));
        m_search.Invalidate();
    }
    return 0;
}

LRESULT CDialerUtilsDlg::OnDestroy(WPARAM wParam, LPARAM lParam)
{
    SkinScrollbars_Uninstall(&m_dialed);
    SkinScrollbars_Uninstall(&m_phoneBook);
    // The lists give their rows' references back (through this window's notices) while it is whole.
    m_dialed.DestroyWindow();
    m_phoneBook.DestroyWindow();
    return DefWindowProc(WM_DESTROY, wParam, lParam);
}

// ---- the pages ------------------------------------------------------------------------------------

void CDialerUtilsDlg::SetMode(int mode)
{
    m_nMode = mode;
    switch (mode) {
    case kPhoneBook: {
        m_dialed.hide();
        m_phoneBook.show();
        m_phoneBook.Reload();
        m_bEmpty = m_phoneBook.GetItemCount() == 0;
        m_btnPhoneBook.setVisible(!m_bEmpty);
        m_search.setVisible(!m_bEmpty);
        if (m_bEmpty)
            m_phoneBook.hide();
        break;
    }
    case kDialedNumbers:
        m_dialed.LoadHistory();
        m_phoneBook.hide();
        m_btnPhoneBook.hide();
        m_search.hide();
        // The list shows itself once it reports rows (OnListChanged).
        m_bEmpty = m_dialed.GetItemCount() == 0;
        m_dialed.setVisible(!m_bEmpty);
        break;
    case kSaveNumber:
        m_bEmpty = false;
        m_savePane.show();
        m_dialed.hide();
        m_phoneBook.hide();
        m_btnPhoneBook.hide();
        m_search.hide();
        break;
    default:
        m_dialed.hide();
        m_phoneBook.hide();
        break;
    }
    if (mode != kSaveNumber)
        m_savePane.hide();
    Invalidate();
}

LRESULT CDialerUtilsDlg::OnListChanged(WPARAM, LPARAM)
{
    if (m_nMode == kPhoneBook) {
        const bool shown = m_phoneBook.GetItemCount() > 0 || !m_phoneBook.GetFilter().empty();
        m_bEmpty = !shown;
        m_phoneBook.setVisible(shown);
        m_btnPhoneBook.setVisible(!m_bEmpty);
        m_search.setVisible(!m_bEmpty);
    } else if (m_nMode == kDialedNumbers) {
        m_bEmpty = m_dialed.GetItemCount() == 0;
        m_dialed.setVisible(!m_bEmpty);
    }
    Invalidate();
    return 0;
}

void CDialerUtilsDlg::OnSearchChange()
{
    m_phoneBook.SetFilter(m_search.GetWindowText());
    m_phoneBook.Reload();
}

void CDialerUtilsDlg::ResetSearchCue()
{
    m_search.SetCueText(Tr(kSearchCue));
    m_search.Invalidate();
}

void CDialerUtilsDlg::OnClose()
{
    m_nMode = kNone;
    m_dialed.hide();
    m_phoneBook.hide();
    m_savePane.hide();
    Invalidate();
    ResetSearchCue();
    if (Window* parent = GetParentWindow())
        parent->SendMessage(WM_DIALER_UTILS_CLOSED, 0, 0);
    m_dialed.hide();
    m_phoneBook.hide();
    m_savePane.hide();
}

void CDialerUtilsDlg::OnPhoneBookButton()
{
    try {
        if (IMainDlgHost* host = DialerUtilsMainHost())
            host->ShowModule(MODULE_PHONE_BOOK, nullptr, u"", nullptr, 0, u"", 0);
    } catch (...) {
        LogWrite(DialerUtilsErrorSite(), u"CIMMainDlg::OnBtnPBM()");
    }
}

// ---- the rows' menus ------------------------------------------------------------------------------

int CDialerUtilsDlg::SingleSelection(const ListCtrl& list)
{
    const int first = list.GetNextItem(-1, LVNI_SELECTED);
    if (first < 0 || list.GetNextItem(first, LVNI_SELECTED) >= 0)
        return -1;
    return first;
}

bool CDialerUtilsDlg::PhoneBookBusy()
{
    IMainDlgHost* host = DialerUtilsMainHost();
    return host && host->ShowPhoneBookUpdateDlg() != 0;
}

LRESULT CDialerUtilsDlg::OnListMenu(WPARAM, LPARAM which)
{
    const bool phoneBook = which != 0;
    const int row = SingleSelection(phoneBook ? static_cast<ListCtrl&>(m_phoneBook) : m_dialed);
    if (row < 0)
        return 0;
    // The row's item stays alive while the menu is up, whatever the store does meanwhile.
    CObjPtr<CAObject> item;
    if (phoneBook)
        item = m_phoneBook.GetContact(row);
    else
        item = m_dialed.GetEntry(row);
    if (!item)
        return 0;
    HMENU menu = CreatePopupMenu();
    if (phoneBook) {
        AppendMenuW(menu, MF_STRING, IDM_EDIT_ENTRY, Tr(u"Edit"));
        AppendMenuW(menu, MF_STRING, IDM_REMOVE_ENTRY, Tr(u"Remove"));
    } else {
        AppendMenuW(menu, MF_STRING, IDM_REMOVE_DIALED, Tr(u"Remove"));
    }
    CMenuXP xp;
    xp.InitDefaults();
    xp.AttachMenu(menu);
    xp.MakeOwnerDrawn(menu);
    const POINT at = GetCursorPos();
    xp.TrackPopup(this, at.x, at.y, at.x, at.y, TPM_LEFTALIGN);
    return 0;
}

LRESULT CDialerUtilsDlg::OnListKey(WPARAM key, LPARAM)
{
    if (key == 2)
        OnRemoveDialed();
    return 0;
}

CObjPtr<CGUIUser> CDialerUtilsDlg::EntryToChange()
{
    if (PhoneBookBusy())
        return nullptr;
    const int row = SingleSelection(m_phoneBook);
    return row >= 0 ? CObjPtr<CGUIUser>(m_phoneBook.GetContact(row)) : nullptr;
}

void CDialerUtilsDlg::OnEditEntry()
{
    CObjPtr<CGUIUser> contact = EntryToChange();
    if (!contact)
        return;
    CEditPhoneItemDlg editor(contact.Get(), this);
    editor.DoModal();
}

void CDialerUtilsDlg::OnRemoveEntry()
{
    CObjPtr<CGUIUser> contact = EntryToChange();
    if (!contact)
        return;
    const std::u16string name = contact->IsPhoneBookUser() ? contact->GetDisplayName() : contact->GetGuiName();
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, Tr(u"Phone Book"),
                       win::FormatW(Tr(u"Are you sure you want to remove\n<B>%s</B>\nwith his/her number/s from your "
                                       u"phone book?")
                                        .c_str(),
                                    MarkupText::Literal(name).c_str()),
                       false);
    box.m_nDefaultButton = 2;
    if (box.DoModal() != IDYES)
        return;
    CObjPtr<CGUIUsers> doomed(new CGUIUsers);
    doomed->SetAt(contact->GetPhoneBookGuid(), contact);
    CExtendedRosterMgr::GetInstance()->PhoneBookDelete(doomed.Get(), false);
}

void CDialerUtilsDlg::OnRemoveDialed()
{
    if (PhoneBookBusy())
        return;
    const int dialedRow = SingleSelection(m_dialed);
    CObjPtr<CLastDialedNumber> entry = dialedRow >= 0 ? m_dialed.GetEntry(dialedRow) : nullptr;
    if (!entry)
        return;
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, Tr(u"Remove last dialed entry"),
                       Tr(u"Are you sure you want to remove the selected item from your dialed history list?"), false);
    box.m_nDefaultButton = 2;
    if (box.DoModal() != IDYES)
        return;
    CObjPtr<CLastDialedNumbersMap> doomed(new CLastDialedNumbersMap);
    doomed->SetAt(entry->m_nDialTime, entry);
    CExtendedRosterMgr::GetInstance()->DBLastDialedNumbersDelete(doomed.Get());
}

// ---- painting -------------------------------------------------------------------------------------

std::u16string CDialerUtilsDlg::GetTitle() const
{
    switch (m_nMode) {
    case kPhoneBook:
        return win::FormatW(u"%s (%d)", Tr(u"Phone Book").c_str(), m_phoneBook.GetItemCount());
    case kDialedNumbers:
        return Tr(u"History");
    case kSaveNumber:
        return Tr(u"New entry");
    default:
        return {};
    }
}

LRESULT CDialerUtilsDlg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    Paint(mem, c);
    return TRUE;
}

void CDialerUtilsDlg::Paint(HDC target, const RECT& c)
{
    CDCEx dc(target);
    dc.FillSolidRect(kDialerUtilsBack, c);
    dc.FrameRect(GdiTPen(kFrame, 1), RECT{c.left + 2, c.top + 23, c.right - 2, c.bottom - 1});
    dc.FrameRect(GdiTPen(kDialerUtilsBlack, 1), c);
    dc.FrameRect(GdiTPen(kDialerUtilsBlack, 1), RECT{c.left + 1, c.top + 1, c.right - 1, c.bottom});

    const int leftWidth = m_leftCap.IsEmpty() ? 0 : m_leftCap.GetWidth();
    const int rightWidth = m_rightCap.IsEmpty() ? 0 : m_rightCap.GetWidth();
    const int fillHeight = m_headerFill.IsEmpty() ? 23 : m_headerFill.GetHeight();
    if (HBITMAP fill = MakePatternBitmap(m_headerFill)) {
        dc.TilePattern(fill, RECT{c.left + leftWidth, c.top, c.right - rightWidth + 1, c.top + fillHeight + 1},
                       POINT{c.left + leftWidth, c.top});
        DeleteObject(fill);
    }
    m_leftCap.DrawAt(target, c.left, c.top);
    m_rightCap.DrawAt(target, c.right - rightWidth, c.top);

    if (m_nMode >= kPhoneBook && m_nMode <= kSaveNumber && !m_pageIcons.IsEmpty())
        m_pageIcons.DrawPart(target, c.left + 9, c.top + 2, kPageIconWidth, kPageIconHeight, m_nMode * kPageIconWidth,
                             0, kPageIconWidth, kPageIconHeight);
    GdiTFont bold(u"Tahoma", 11, 1);
    const std::u16string title = GetTitle();
    if (!title.empty())
        dc.DrawPlainText(title, bold, RECT{c.left + 33, c.top, c.right, c.top + fillHeight},
                         DT_SINGLELINE | DT_VCENTER, kTitle);

    if (m_bEmpty) {
        m_emptyPicture.DrawAt(target, 23, 44);
        const std::u16string text = Tr(u"No phone entries\n were found");
        GdiTFont normal(u"Tahoma", 11, 0);
        const SIZE size = dc.MeasureText(text.c_str(), static_cast<int>(text.size()), normal);
        const int x = (c.right - size.cx - c.left) / 2;
        dc.DrawText(text, normal, RECT{x, 57, x + size.cx + 5, size.cy + 59}, DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP,
                    kTitle, CLR_INVALID, true);
    }
}

void CDialerUtilsDlg::OnLangChanged()
{
    if (!m_phoneBook.IsDestroyed()) {
        m_phoneBook.Invalidate();
        if (HeaderCtrl* header = m_phoneBook.GetHeaderEx().GetHeader())
            header->Invalidate();
        InitTexts();
        Invalidate();
    }
    if (!IsDestroyed())
        Invalidate();
}

void RegisterDialerUtilsPanel()
{
    RegisterDialerUtilsPanelMaker([] { return std::make_unique<CDialerUtilsDlg>(); });
}
