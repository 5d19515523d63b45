// The main window's one-step handlers of other windows' messages and of the session, and the small
// utilities it offers its module windows, the exit-time window walk and the drawing code.
#include "app/ModuleWindows.h"
#include "app/VCallHostsRegistrar.h"
#include "app/VelmoDlg.h"

#include "devices/MediaDeviceMgr.h"
#include "guidlgs/MessageBoxWnd.h"
#include "guiutils/MemDc.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/UDMgr.h"
#include "platform/threads/Sync.h"
#include "platform/ui/gdi/Gdi.h"
#include "rosterui/GroupTree.h"
#include "rosterui/SendContactListDlg.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "vcall/VideoCallMgr.h"
#include "vcalldlg/VCallDlg.h"

#include <QPainter>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

// The main window's icon strip (78 cells) and its emoticon strip (12 cells), side by side in one
// picture each.
constexpr UINT kIconStrip = 832, kEmoticonStrip = 835;
constexpr int kIconStripCells = 78, kEmoticonStripCells = 12;
// How long the end of the session waits after the user's data file was written.
constexpr DWORD kEndSessionSettleMs = 500;

// The source rectangle of cell `cell` of a strip of `cells` equal cells; empty for a cell outside it.
QRect StripCell(const BitmapCore& strip, int cells, int cell)
{
    const int width = strip.GetWidth() / cells;
    if (cell < 0 || cell >= cells || width <= 0)
        return {};
    return QRect(cell * width, 0, width, strip.GetHeight());
}

bool DrawStripCell(const BitmapCore* strip, int cells, QPainter& painter, int x, int y, int cell)
{
    if (!strip || strip->IsEmpty())
        return false;
    const QRect source = StripCell(*strip, cells, cell);
    if (source.isEmpty())
        return false;
    strip->DrawPart(painter, QRect(QPoint(x, y), source.size()), source);
    return true;
}

bool SameUser(CGUIUsers* users, const std::u16string& userName)
{
    if (!users)
        return false;
    for (const auto& [key, user] : users->Entries())
        if (user && user->GetUserName() == userName)
            return true;
    return false;
}

bool SharesAUser(CGUIUsers* a, CGUIUsers* b)
{
    if (!a || !b)
        return false;
    for (const auto& [key, user] : a->Entries())
        if (user && SameUser(b, user->GetUserName()))
            return true;
    return false;
}

} // namespace

// ---- Messages ----

LRESULT CVelmoDlg::OnDisplayChangeMsg(WPARAM, LPARAM)
{
    if (isVisible() && !isMinimized())
        ShowMainWindow(false);
    // The off-screen drawing context covers the new virtual screen.
    CMemDcAuto::ReplaceSharedBuffer();
    return 0;
}

LRESULT CVelmoDlg::OnQueryEndSession(WPARAM, LPARAM)
{
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    if (me && !me->GetUserName().empty())
        CUDMgr::SaveForUser(me->GetUserName());
    Sleep(kEndSessionSettleMs);
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnQueryEndSession()");
    SaveWindowState();
    if (CGroupTree* tree = MainTree())
        tree->SaveViewSettings();
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnQueryEndSession() - calling OnFileExit");
    OnFileExit();
    // The session may end once the program leaves.
    return m_bExiting ? TRUE : FALSE;
}

LRESULT CVelmoDlg::OnEndSession(WPARAM ended, LPARAM flags)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnEndSession() - wParam : %ld  lParam : %ld", long(ended), long(flags));
    return 0;
}

LRESULT CVelmoDlg::OnReloginNow(WPARAM, LPARAM)
{
    if (m_pLoginDlg)
        m_pLoginDlg->DoLoginInternal(0);
    return 0;
}

LRESULT CVelmoDlg::OnRecordVideoMessageTo(WPARAM, LPARAM contact)
{
    CGUIUser* user = reinterpret_cast<CGUIUser*>(contact);
    if (!user)
        return 0;
    const CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(user->GetUserName(), CObjPtr<CGUIUser>(user));
    ShowModule(MODULE_RECORD_VIDEO_MESSAGE, users.Get(), u"", nullptr, 0, u"", 0);
    return 0;
}

// ---- Utilities ----

void CVelmoDlg::CloseCameraBoxForUsers(CGUIUsers* users)
{
    if (!m_pCameraBox || !users)
        return;
    const CObjPtr<CGUIUsers> targets = GetTargetUsers();
    if (!SharesAUser(users, targets.Get()))
        return;
    m_pCameraBox->EndDialog(win::ui::IDCANCEL);
    m_pCameraBox = nullptr;
}

bool CVelmoDlg::IsCameraInUse(const std::u16string& camera)
{
    try {
        if (!g_pMediaDeviceMgr || g_pMediaDeviceMgr->GetVideoDeviceCount() == 0)
            return false;
        CVideoDeviceInfo first;
        if ((m_pCallHosts && CallMgr().IsCameraInUse(camera)) || !g_pMediaDeviceMgr->GetFirstVideoDevice(first))
            return true;
        if (m_dwCameraInUse == 0)
            return false;
        std::u16string wanted = camera;
        if (wanted.empty()) {
            CSettingsReg::CVideo video;
            video.Reset();
            video.Load();
            wanted = video.Camera;
        }
        return first.strName == wanted;
    } catch (...) {
        return false;
    }
}

void CVelmoDlg::CloseSendContactListWindowsFor(CGUIUsers* users)
{
    Modules().Prune();
    std::vector<QPointer<win::ui::Window>> closing;
    for (const auto& open : Modules().sendContactLists)
        if (open.window && open.object && SharesAUser(open.object->GetUsers(), users))
            closing.push_back(open.window);
    for (const QPointer<win::ui::Window>& window : closing)
        if (window)
            window->SendMessage(WM_CLOSE, 0, 0);
}

void CVelmoDlg::ClosePopupsForEntry(CAObject* entry)
{
    if (!entry)
        return;
    Modules().Prune();
    std::vector<QPointer<win::ui::Window>> closing;
    for (const OpenPopupWindow& popup : Modules().popups)
        if (popup.window && popup.room.Get() == entry)
            closing.push_back(popup.window);
    for (const QPointer<win::ui::Window>& window : closing)
        if (window && !window->IsDestroyed())
            window->SendMessage(WM_CLOSE, 0, 0);
}

void CVelmoDlg::SetCallOption(bool set, DWORD bits)
{
    CModuleCallWindow* call = m_pModules ? m_pModules->callWindow.get() : nullptr;
    if (call && call->HasWindow() && call->Window()) {
        CVCallDlg::SetCallUiBits(set, bits);
        return;
    }
    DWORD& options = CallMgr().callControlMask;
    options = set ? options | bits : options & ~bits;
}

void CVelmoDlg::SetPartnerId(LONG id) { CGlobalParams::GetInstance()->m_nCampaignId = id; }

void CVelmoDlg::RepaintSignInPane()
{
    if (!m_pLoginDlg)
        return;
    m_pLoginDlg->m_nDrawState = 2;
    m_pLoginDlg->Invalidate();
}

bool CVelmoDlg::DrawIconFromStrip(QPainter& painter, int x, int y, int cell)
{
    return DrawStripCell(SharedPicture(kIconStrip), kIconStripCells, painter, x, y, cell);
}

bool CVelmoDlg::DrawIconFromStrip12(int cell, QPainter& painter, int x, int y)
{
    return DrawStripCell(SharedPicture(kEmoticonStrip), kEmoticonStripCells, painter, x, y, cell);
}

bool CVelmoDlg::MakeStripCellBitmap(int cell, DWORD background, BitmapCore& out)
{
    const BitmapCore* strip = SharedPicture(kEmoticonStrip);
    if (!strip || strip->IsEmpty())
        return false;
    const QRect source = StripCell(*strip, kEmoticonStripCells, cell);
    if (source.isEmpty())
        return false;
    QImage picture(source.size(), QImage::Format_RGB32);
    // A COLORREF keeps red in its lowest byte.
    picture.fill(QColor(int(background & 0xFF), int((background >> 8) & 0xFF), int((background >> 16) & 0xFF)));
    {
        QPainter painter(&picture);
        strip->DrawPart(painter, QRect(QPoint(0, 0), source.size()), source);
    }
    out.Destroy();
    return out.CreateFromImage(picture);
}
