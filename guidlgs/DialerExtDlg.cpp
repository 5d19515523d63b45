#include "guidlgs/DialerExtDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/ValidatePaint.h"
#include "model/GUIUser.h"
#include "model/MsgCatalog.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"

#include <QKeyEvent>

using namespace win::ui;

namespace {

#define GDGS_SITE(level) LOG_SITE("gdgs", level)

constexpr COLORREF kCaptionBack = 0x292929, kDisplayBack = 0x333333, kDialerExtFrame = 0x999999, kDialerExtBoxBack = 0x1F1F1F,
                   kDialerExtBoxFrame = 0x4E4E4E, kText = 0xFFFFFF;
constexpr int kComboItemHeight = 22, kMeasuredItemHeight = 18;
constexpr WPARAM kVkShift = 0x10, kVkNumpad0 = 0x60, kVkNumpad9 = 0x69;

RECT DialerExtShrunk(const RECT& r, int by) { return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

} // namespace

const std::array<CDialerExtDlg::Key, 12> CDialerExtDlg::kKeys = {{
    {u"0", 16056, 16080, 49, 140},
    {u"1", 16057, 16068, 5, 71},
    {u"2", 16058, 16069, 49, 71},
    {u"3", 16059, 16070, 93, 71},
    {u"4", 16060, 16071, 5, 94},
    {u"5", 16061, 16072, 49, 94},
    {u"6", 16062, 16073, 93, 94},
    {u"7", 16063, 16074, 5, 117},
    {u"8", 16064, 16075, 49, 117},
    {u"9", 16065, 16076, 93, 117},
    {u"*", 16066, 16077, 5, 140},
    {u"#", 16067, 16078, 93, 140},
}};

BEGIN_MESSAGE_MAP(CDialerExtDlg, win::ui::Dialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SIZE()
ON_MESSAGE(WM_COMBO_CLOSEUP, &CDialerExtDlg::OnParticipantChosenMsg)
ON_MESSAGE(WM_MEASUREITEM, &CDialerExtDlg::OnMeasureItemMsg)
ON_MESSAGE(WM_DESTROY, &CDialerExtDlg::OnDestroyMsg)
ON_COMMAND_RANGE(CDialerExtDlg::kFirstKeyId, CDialerExtDlg::kLastKeyId, &CDialerExtDlg::OnKey)
ON_COMMAND(CDialerExtDlg::kExpandId, &CDialerExtDlg::OnExpand)
ON_COMMAND(CDialerExtDlg::kCollapseId, &CDialerExtDlg::OnCollapse)
ON_COMMAND(CDialerExtDlg::kCloseId, &CDialerExtDlg::OnClose)
END_MESSAGE_MAP()

CDialerExtDlg::CDialerExtDlg() : win::ui::Dialog(nullptr)
{
    setWindowFlags(Qt::Widget);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::ClickFocus);
    EnsureSkinPictures();
}

CDialerExtDlg::~CDialerExtDlg()
{
    Unregister();
    if (!IsDestroyed())
        DestroyWindow();
}

bool CDialerExtDlg::Create(Window* parent)
{
    if (m_bCreated)
        return !IsDestroyed();
    m_pOwner = parent;
    setParent(parent);
    SetDlgCtrlID(IDD);
    ModifyStyle(~0u, WS_CHILD);
    setGeometry(0, 0, kWidth, kExpandedHeight);
    hide();
    m_bCreated = CreateModeless() != FALSE;
    return m_bCreated;
}

void CDialerExtDlg::Destroy()
{
    if (!IsDestroyed())
        DestroyWindow();
    m_bCreated = false;
}

void CDialerExtDlg::Place(const RECT& screen)
{
    POINT topLeft{screen.left, screen.top};
    if (auto* parent = dynamic_cast<Window*>(parentWidget()))
        topLeft = parent->ScreenToClient(topLeft);
    else if (QWidget* other = parentWidget()) {
        const QPoint p = other->mapFromGlobal(QPoint(screen.left, screen.top));
        topLeft = POINT{p.x(), p.y()};
    }
    setGeometry(topLeft.x, topLeft.y, RectWidth(screen), RectHeight(screen));
}

void CDialerExtDlg::SetParent(Window* parent)
{
    if (!parent || parentWidget() == parent)
        return;
    const RECT screen = GetWindowRect();
    const bool visible = isVisible();
    setParent(parent);
    Place(screen);
    setVisible(visible);
}

BOOL CDialerExtDlg::OnInitDialog()
{
    for (size_t i = 0; i < kKeys.size(); ++i) {
        m_Keys[i] = std::make_unique<CBtnEx>();
        m_Keys[i]->Create(u"", kKeys[i].strip, this, kKeys[i].id, kKeys[i].x, kKeys[i].y, 0);
    }
    Dialog::OnInitDialog();
    m_Expand.Create(u"", kExpandStrip, this, kExpandId, 2048, 2048, 0);
    m_Collapse.Create(u"", kCollapseStrip, this, kCollapseId, 2048, 2048, 0);
    m_Close.Create(u"", kCloseStrip, this, kCloseId, 0, 0, 0);
    m_KindIcons.LoadPngResource(nullptr, kKindStrip);
    m_Combo.Create(WS_CHILD | CBS_DROPDOWNLIST, RECT{5, 23, 134, 43}, this, kComboId);
    Layout();
    return FALSE;
}

void CDialerExtDlg::Layout()
{
    const RECT client = GetClientRect();
    const RECT close = m_Close.GetRect();
    m_Close.MoveTo(client.right - 5 - RectWidth(close), 4);
    m_rcCaption = RECT{0, 0, client.right, 20};
    m_rcDisplay = RECT{5, 47, 134, 67};
    m_rcParticipant = RECT{5, 23, 134, 43};
    m_Combo.setGeometry(5, 23, 129, 20);
    m_Combo.SetItemHeight(-1, 16);
    m_Expand.MoveTo(client.right - 34, 4);
    m_Expand.setVisible(false);
    m_Collapse.MoveTo(client.right - 34, 4);
    m_Collapse.setVisible(true);
}

void CDialerExtDlg::OnSize(UINT, int, int)
{
    if (m_Close.IsDestroyed())
        return;
    const RECT client = GetClientRect();
    m_Close.MoveTo(client.right - 5 - RectWidth(m_Close.GetRect()), client.top + 4);
    m_Expand.MoveTo(client.right - 34, client.top + 4);
    m_Collapse.MoveTo(client.right - 34, client.top + 4);
    RepaintNow();
}

void CDialerExtDlg::RepaintNow()
{
    Invalidate();
    repaint();
}

// ---- Participants ---------------------------------------------------------------------------------------

void CDialerExtDlg::SetUser(const std::vector<CObjPtr<CVCUser>>& participants, int32_t chosen)
{
    m_Participants.clear();
    for (const CObjPtr<CVCUser>& user : participants)
        if (user && user->m_Status.IsTelephone())
            m_Participants.push_back(user);
    m_bHasParticipants = true;
    m_sDigits.clear();
    m_dwRemoteId = chosen > 0 ? static_cast<DWORD>(chosen) : 0;
    RefreshParticipants();
}

void CDialerExtDlg::RefreshParticipants()
{
    if (!m_bHasParticipants)
        return;
    m_Shown.clear();
    if (!m_Combo.IsDestroyed())
        m_Combo.ResetContent();
    std::u16string remembered;
    IMainDlgHost* host = GetMainDlgHost();
    for (const CObjPtr<CVCUser>& user : m_Participants) {
        if (m_dwRemoteId != 0 && user->GetRemoteId() == m_dwRemoteId)
            remembered = user->GetId();
        // The host hands over a reference of its own.
        if (CGUIUser* contact = host ? host->GetUserById(user->GetId()) : nullptr) {
            m_Shown.push_back(CObjPtr<CGUIUser>(contact));
            contact->ReleaseObj();
        }
    }
    if (m_Shown.size() > 1 && !m_Combo.IsDestroyed()) {
        int selection = -1;
        for (const CObjPtr<CGUIUser>& contact : m_Shown) {
            const int index = m_Combo.AddString(contact->GetGuiName());
            m_Combo.SetItemHeight(index, kComboItemHeight);
            const int kind = contact->GetPhoneKind();
            if (kind >= 0 && kind <= 2)
                m_Combo.SetItemData(index, kind);
            if (!remembered.empty() && contact->GetJid() == remembered)
                selection = index;
        }
        m_Combo.SetCurSel(selection >= 0 ? selection : m_Combo.GetCount() - 1);
        m_Combo.show();
    } else {
        m_dwRemoteId = m_Participants.empty() ? 0 : m_Participants.front()->GetRemoteId();
        if (!m_Combo.IsDestroyed())
            m_Combo.hide();
    }
    InvalidateRect(&m_rcDisplay);
}

LRESULT CDialerExtDlg::OnParticipantChosenMsg(WPARAM, LPARAM)
{
    OnParticipantChosen();
    return 0;
}

void CDialerExtDlg::OnParticipantChosen()
{
    const int selection = m_Combo.IsDestroyed() ? -1 : m_Combo.GetCurSel();
    if (selection < 0 || static_cast<size_t>(selection) >= m_Shown.size())
        return;
    const std::u16string jid = m_Shown[static_cast<size_t>(selection)]->GetJid();
    DWORD remoteId = 0;
    for (const CObjPtr<CVCUser>& user : m_Participants)
        if (user->GetId() == jid) {
            remoteId = user->GetRemoteId();
            break;
        }
    if (remoteId != m_dwRemoteId) {
        m_sDigits.clear();
        InvalidateRect(&m_rcDisplay);
        m_dwRemoteId = remoteId;
    }
}

// ---- Tones ---------------------------------------------------------------------------------------------

void CDialerExtDlg::SendDigit(const std::u16string& digit)
{
    if (m_dwRemoteId == 0 && !m_Participants.empty())
        OnParticipantChosen();
    if (m_dwRemoteId != 0)
        if (CVideoCallMgr* mgr = GetVideoCallMgr())
            mgr->PlayDtmf(m_dwRemoteId, digit);
    m_sDigits += digit;
}

void CDialerExtDlg::OnKey(UINT id)
{
    const UINT index = id - kFirstKeyId;
    if (index >= kKeys.size())
        return;
    SendDigit(index == 11 ? u"#" : index == 10 ? u"*" : win::FormatW(u"%d", static_cast<int>(index)));
    RepaintNow();
}

void CDialerExtDlg::keyPressEvent(QKeyEvent* e)
{
    // Every key that reaches the pad is its own: none goes on to the call window.
    NoteKeyModifiers(e->modifiers());
    if (const WPARAM vk = VirtualKey(e))
        OnKeyDown(vk);
    e->accept();
}

void CDialerExtDlg::OnKeyDown(WPARAM virtualKey)
{
    if (!isVisible())
        return;
    WPARAM key = virtualKey;
    if (key >= kVkNumpad0 && key <= kVkNumpad9)
        key = u'0' + (key - kVkNumpad0);
    if (GetKeyState(static_cast<int>(kVkShift)) < 0) {
        if (key == u'3')
            SendDigit(u"#");
        else if (key == u'8')
            SendDigit(u"*");
        RepaintNow();
        return;
    }
    if (key < u'0' || key > u'9')
        return;
    SendDigit(std::u16string(1, static_cast<char16_t>(key)));
    RepaintNow();
}

// ---- Caption buttons -----------------------------------------------------------------------------------

void CDialerExtDlg::OnCollapse() { SetCollapsed(true); }

void CDialerExtDlg::OnExpand() { SetCollapsed(false); }

void CDialerExtDlg::SetCollapsed(bool collapsed)
{
    m_bCollapsed = collapsed;
    m_Expand.setVisible(collapsed);
    m_Collapse.setVisible(!collapsed);
    if (m_pOwner)
        m_pOwner->PostMessage(kResizeMessage, 0, 0);
}

void CDialerExtDlg::OnClose()
{
    hide();
    if (m_pOwner)
        m_pOwner->SendMessage(kClosedMessage, 0, 0);
}

// ---- Painting ------------------------------------------------------------------------------------------

LRESULT CDialerExtDlg::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(target, &client);
    CDCEx dc(mem);
    dc.FillSolidRect(0x000000, client);
    const GdiTPen frame(kDialerExtFrame, 1);
    dc.FillSolidRect(kCaptionBack, m_rcCaption);
    dc.FrameRect(frame, m_rcCaption);
    dc.FillSolidRect(kDisplayBack, m_rcDisplay);
    dc.FrameRect(frame, m_rcDisplay);
    dc.FrameRect(frame, client);
    GdiTFont font(u"Tahoma", 11, 0);
    const UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    dc.DrawText(i18n::Locale::Translate(u"Dial Pad"), font, DialerExtShrunk(m_rcCaption, 2), format, kText);
    if (!m_bCollapsed) {
        const GdiTPen boxPen(kDialerExtBoxFrame, 1);
        if (m_Combo.IsDestroyed() || !m_Combo.isVisible()) {
            dc.FillSolidRect(kDialerExtBoxBack, m_rcParticipant);
            dc.FrameRect(boxPen, m_rcParticipant);
            if (!m_Shown.empty()) {
                CGUIUser* first = m_Shown.front().Get();
                const int cell = m_KindIcons.GetWidth() / 4;
                const int kind = first->GetPhoneKind();
                if (cell > 0 && kind >= 0 && kind < 4)
                    m_KindIcons.DrawPart(mem, client.left + 6, client.top + 24, cell, m_KindIcons.GetHeight(),
                                         cell * kind, 0, cell, m_KindIcons.GetHeight());
                dc.DrawPlainText(first->GetGuiName(), font,
                                 RECT{client.left + cell + 6, client.top + 24, client.left + 120, client.top + 44},
                                 format | DT_NOPREFIX, kText);
            }
        }
        if (!m_sDigits.empty())
            dc.DrawPlainText(m_sDigits, font, DialerExtShrunk(m_rcDisplay, 5), format | DT_NOPREFIX, kText);
    }
    return TRUE;
}

void CDialerExtDlg::OnPaint() { ValidatePaint(this); }

LRESULT CDialerExtDlg::OnMeasureItemMsg(WPARAM, LPARAM lParam)
{
    if (auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam); measure && measure->CtlID == kComboId)
        measure->itemHeight = kMeasuredItemHeight;
    return DefWindowProc(WM_MEASUREITEM, 0, lParam);
}

LRESULT CDialerExtDlg::OnDestroyMsg(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = DefWindowProc(WM_DESTROY, wParam, lParam);
    try {
        for (std::unique_ptr<CBtnEx>& key : m_Keys)
            key.reset();
    } catch (...) {
        LogWrite(GDGS_SITE(LOG_ERROR), u"CDialerExtDlg::OnDestroy()");
    }
    return result;
}
