#include "vcalldlg/VCPhonesPanel.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/ValidatePaint.h"
#include "model/GUIUser.h"
#include "model/MsgCatalog.h"
#include "platform/win/Format.h"
#include "render/RenderMgr.h"
#include "runtime/ComPtr.h"
#include "runtime/Log.h"
#include "vcall/VCUserBitmap.h"

namespace {

constexpr COLORREF kLineColour = 0x666666;
constexpr COLORREF kTextColour = 0xFFFFFF;

#define VCAL_SITE(level) LOG_SITE("vcal", level)

// A phone-number entry: the phone marker stands after the first character of the id text.
bool IsContactEntry(const CVCUser& user) { return CGUIUser::UserTypeFromJid(user.GetId()) != 1; }

void MakeChild(win::ui::Window& wnd, win::ui::Window* parent, const RECT& rect, int id, bool visible)
{
    wnd.setParent(parent);
    wnd.SetDlgCtrlID(id);
    wnd.ModifyStyle(~0u, WS_CHILD);
    wnd.setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    wnd.setVisible(visible);
}

} // namespace

// ---- A row --------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVCPhonesUserWnd, win::ui::Window)
ON_MESSAGE(WM_CREATE, &CVCPhonesUserWnd::OnCreate)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_COMMAND(CVCPhonesUserWnd::kHangUpId, &CVCPhonesUserWnd::OnHangUp)
END_MESSAGE_MAP()

CVCPhonesUserWnd::~CVCPhonesUserWnd()
{
    m_pHangUp.reset();
    if (!IsDestroyed())
        DestroyWindow();
}

bool CVCPhonesUserWnd::Create(CVCPhonesPanel* panel, const RECT& rect, CVCUser* user, bool visible)
{
    m_pPanel = panel;
    m_pUser = CObjPtr<CVCUser>(user);
    setAttribute(Qt::WA_NoSystemBackground);
    MakeChild(*this, panel, rect, static_cast<int>(user->GetRemoteId() + 4), false);
    if (CallProc(WM_CREATE, 0, 0) == -1)
        return false;
    setVisible(visible);
    return true;
}

LRESULT CVCPhonesUserWnd::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (DefWindowProc(WM_CREATE, wParam, lParam) == -1)
        return -1;
    if (m_pUser && m_pUser->m_bClientUp.load()) {
        m_pHangUp = std::make_unique<CBtnEx>();
        m_pHangUp->Create(u"", kHangUpPicture, this, kHangUpId, 45, 32, 0);
    }
    return 0;
}

LRESULT CVCPhonesUserWnd::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(target, &client);
    CDCEx dc(mem);
    dc.FillSolidRect(0x000000, client);
    const GdiTPen pen(kLineColour, 1);
    dc.FrameRect(pen, client);
    if (m_pUser) {
        GdiTFont font(u"Tahoma", 11, 0);
        dc.DrawPlainText(m_pUser->GetDisplayName(), font,
                         RECT{client.left + 5, client.top + 2, client.right - 5, client.top + 18},
                         DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP | DT_END_ELLIPSIS, kTextColour);
        dc.FrameRect(pen, RECT{client.left + 5, client.top + 20, client.left + 39, client.top + 48});
        CriticalSectionLock lock(m_pUser->m_StateLock);
        auto* own = dynamic_cast<const CVCUserBitmap*>(m_pUser->m_pPicture.get());
        const BitmapCore& picture = own && own->GetPicture().GetWidth() > 0 ? own->GetPicture()
                                    : m_bContactEntry                        ? m_pPanel->m_ContactPic
                                                                             : m_pPanel->m_PhonePic;
        picture.Draw(mem, client.left + 6, client.top + 21, 32, 26);
    }
    return TRUE;
}

void CVCPhonesUserWnd::OnPaint() { ValidatePaint(this); }

void CVCPhonesUserWnd::OnHangUp()
{
    RenderEngine::IRenderMgr* raw = nullptr;
    if (FAILED(RenderEngine::GetRenderMgr(&raw)) || !raw)
        return;
    ComPtr<RenderEngine::IRenderMgr> mgr;
    mgr.Attach(raw);
    mgr->DropCall(m_pUser.Get());
}

// ---- The panel ------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVCPhonesPanel, win::ui::Window)
ON_MESSAGE(WM_CREATE, &CVCPhonesPanel::OnCreate)
ON_MESSAGE(WM_DESTROY, &CVCPhonesPanel::OnDestroy)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_COMMAND(CVCPhonesPanel::kOpenId, &CVCPhonesPanel::OnOpen)
ON_COMMAND(CVCPhonesPanel::kFoldId, &CVCPhonesPanel::OnFold)
END_MESSAGE_MAP()

CVCPhonesPanel::CVCPhonesPanel() : win::ui::Window(nullptr)
{
    EnsureSkinPictures();
    m_PhonePic.LoadPngResource(nullptr, kPhonePicture);
    m_ContactPic.LoadPngResource(nullptr, kContactPicture);
    m_HeadingBand.LoadPngResource(nullptr, kHeadingBand);
    m_BottomBand.LoadPngResource(nullptr, kBottomBand);
    setAttribute(Qt::WA_NoSystemBackground);
}

CVCPhonesPanel::~CVCPhonesPanel()
{
    m_Users.clear();
    if (!IsDestroyed())
        DestroyWindow();
}

bool CVCPhonesPanel::Create(win::ui::Window* parent, const RECT& rect)
{
    m_pParent = parent;
    MakeChild(*this, parent, rect, kCtrlId, false);
    return CallProc(WM_CREATE, 0, 0) != -1;
}

LRESULT CVCPhonesPanel::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (DefWindowProc(WM_CREATE, wParam, lParam) == -1)
        return -1;
    m_BtnOpen.Create(u"", kOpenPicture, this, kOpenId, 2048, 2048, 0);
    m_BtnFold.Create(u"", kFoldPicture, this, kFoldId, 2048, 2048, 0);
    m_BtnOpen.setVisible(m_bCollapsed);
    m_BtnFold.setVisible(!m_bCollapsed);
    return 0;
}

LRESULT CVCPhonesPanel::OnDestroy(WPARAM, LPARAM)
{
    try {
        for (auto& [id, row] : m_Users)
            if (row && !row->IsDestroyed())
                row->DestroyWindow();
        m_Users.clear();
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_ERROR), u"CVCPhonesPanel::OnDestroy()");
    }
    return 0;
}

CVCPhonesUserWnd* CVCPhonesPanel::Row(DWORD id) const
{
    const auto it = m_Users.find(id);
    return it == m_Users.end() ? nullptr : it->second.get();
}

bool CVCPhonesPanel::AddUser(CVCUser* user)
{
    if (!user)
        return false;
    const DWORD id = user->GetRemoteId();
    if (m_Users.count(id))
        return false;
    show();
    auto row = std::make_unique<CVCPhonesUserWnd>();
    row->m_bContactEntry = IsContactEntry(*user);
    int index = 0;
    for (auto& [otherId, other] : m_Users) {
        if (!row->m_bContactEntry || other->m_bContactEntry)
            ++index;
        else
            ++other->m_nRow; // phone-number rows stay below the contact rows
    }
    CVCPhonesUserWnd* wnd = row.get();
    m_Users.emplace(id, std::move(row));
    const RECT client = GetClientRect();
    wnd->m_nRow = index;
    wnd->Create(this, RECT{client.left, kRowHeight * index + kHeadingHeight, client.right, kRowHeight * index + 75}, user,
                !m_bCollapsed);
    return true;
}

bool CVCPhonesPanel::RemoveUser(DWORD id)
{
    const auto it = m_Users.find(id);
    if (it == m_Users.end() || !it->second || it->second->IsDestroyed())
        return false;
    const int row = it->second->m_nRow;
    it->second->DestroyWindow();
    m_Users.erase(it);
    if (!m_Users.empty()) {
        show();
    } else {
        hide();
        m_bCollapsed = false;
    }
    for (auto& [otherId, other] : m_Users)
        if (other->m_nRow > row)
            --other->m_nRow;
    return true;
}

void CVCPhonesPanel::OnSize(UINT, int, int)
{
    const RECT client = GetClientRect();
    for (CBtnEx* button : {&m_BtnOpen, &m_BtnFold})
        if (!button->IsDestroyed())
            button->MoveTo(client.right - 18, client.top + 5);
    for (auto& [id, row] : m_Users)
        if (row && !row->IsDestroyed())
            row->setGeometry(client.left, client.top + kRowHeight * row->m_nRow + kHeadingHeight, RectWidth(client),
                             kRowHeight);
}

LRESULT CVCPhonesPanel::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(target, &client);
    CDCEx dc(mem);
    dc.FillSolidRect(0xFFFFFF, client);
    const GdiTPen pen(kLineColour, 1);
    dc.FrameRect(pen, client);
    dc.TilePattern(m_HeadingBand.GetHBitmap(),
                   RECT{client.left + 1, client.top + 1, client.right, client.top + 2 + m_HeadingBand.GetHeight()},
                   POINT{client.left + 1, client.top + 1});
    GdiTFont font(u"Tahoma", 11, 1);
    const std::u16string heading =
        win::FormatW(i18n::MsgCatalog::GetText(u"Phones (%d)").c_str(), static_cast<int>(m_Users.size()));
    dc.DrawText(heading, font, RECT{client.left + 6, client.top + 4, client.right + 6, client.bottom + 4},
                DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP | DT_END_ELLIPSIS, kTextColour, CLR_INVALID, true);
    dc.DrawLine(pen, POINT{client.left, client.top + kHeadingHeight}, POINT{client.right, client.top + kHeadingHeight});
    dc.TilePattern(m_BottomBand.GetHBitmap(),
                   RECT{client.left + 1, client.bottom - 5, client.right, client.bottom - 4 + m_BottomBand.GetHeight()},
                   POINT{client.left + 1, client.bottom - 5});
    return TRUE;
}

void CVCPhonesPanel::OnPaint() { ValidatePaint(this); }

void CVCPhonesPanel::ShowRows(bool show)
{
    for (auto& [id, row] : m_Users)
        if (row && !row->IsDestroyed())
            row->setVisible(show);
    m_bCollapsed = !show;
    m_BtnOpen.setVisible(!show);
    m_BtnFold.setVisible(show);
    if (m_pParent && !m_pParent->IsDestroyed())
        m_pParent->PostMessage(WM_VC_PHONES_PANEL_CHANGED, 0, 0);
}

void CVCPhonesPanel::OnOpen() { ShowRows(true); }

void CVCPhonesPanel::OnFold() { ShowRows(false); }

void CVCPhonesPanel::OnLangChanged()
{
    if (!IsDestroyed())
        Invalidate();
}
