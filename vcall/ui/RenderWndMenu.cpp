// The participant tile menu of the render windows: the participant menu when an engine names a
// participant, the call menu when it names none, and the commands chosen from them, which reach the
// window's observers (the call window) as CEvt_VCMENU events for the menu's participant.
#include "guiutils/MenuXP.h"
#include "model/MsgCatalog.h"
#include "render/VCRenEng.h"
#include "vcall/CallRecords.h"
#include "vcall/ui/CallDlgHost.h"
#include "vcall/ui/RenderWnd.h"

#include <algorithm>
#include <iterator>

namespace VelmoUI {

using namespace win::ui;

namespace {

// The menu data: its first popup holds the video resolution popup at position 0.
const std::vector<MenuTemplateItem>& TileMenuTable()
{
    static const std::vector<MenuTemplateItem> table = {
        {MF_POPUP,
         0,
         u"",
         {{MF_POPUP,
           0,
           u"vid res",
           {{MF_STRING, 9429, u"LOW", {}},
            {MF_STRING, 9430, u"STANDARD", {}},
            {MF_STRING, 9431, u"HIGH", {}},
            {MF_STRING, 9432, u"HD", {}}}}}}};
    return table;
}

struct CommandCode {
    UINT command;
    LONG code;
};
constexpr CommandCode kCommandCodes[] = {
    {550, 27}, {552, 3},  {553, 13},  {554, 4},   {555, 5},   {556, 2},   {557, 6},   {559, 26},
    {562, 7},  {565, 8},  {566, 9},   {575, 11},  {576, 12},  {578, 25},  {579, 18},  {819, 19},
    {9429, 14}, {9430, 15}, {9431, 16}, {9432, 17}, {9433, 21}, {9434, 22}, {9435, 20}, {9438, 23},
    {9439, 24}, {9448, 28}, {9449, 29}, {9450, 30},
};

// The participant's flags as the menu reads them, taken at one moment.
struct Participant {
    bool local = false;
    bool known = false;
    bool pending = false;
    bool hasCamera = false;
    bool sendingVideo = false;
    bool videoIn = false;
    bool pausedByMe = false;
    bool muted = false;
    bool localNonPhone = false;
    bool watchTogether = false;
    bool canTakePicture = false;
    bool applet = false;
};

bool StartsWithAppletTag(const std::u16string& id)
{
    static constexpr char16_t kTag[] = u"APPLET:";
    if (id.size() < 7)
        return false;
    for (size_t i = 0; i < 7; ++i) {
        char16_t c = id[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != kTag[i])
            return false;
    }
    return true;
}

Participant Read(const CVCUser& user)
{
    Participant p;
    {
        CriticalSectionLock lock(user.m_StateLock);
        p.local = user.m_bSelf != 0;
        p.known = user.m_bMutualContact != 0;
        // Listed as a contact but not yet mutual: the contact request is unanswered.
        p.pending = user.m_bIsContact != 0 && !p.known;
    }
    p.hasCamera = user.m_Status.CameraPresent() != 0;
    p.sendingVideo = user.m_Status.CameraState() != 0;
    p.videoIn = user.m_Status.IncomingVideoOn() != 0;
    p.pausedByMe = user.m_bVideoPaused.load() != 0;
    p.muted = user.m_bMuted.load() != 0;
    p.localNonPhone = user.IsLocalUser();
    p.watchTogether = user.IsWatchTogetherUser();
    p.canTakePicture = user.CanShowVideo();
    p.applet = StartsWithAppletTag(user.GetId());
    return p;
}

// Appends an entry with its translated text and registers its picture cell of the main window's
// menu strip.
void Append(HMENU menu, UINT command, const char16_t* text, int icon)
{
    AppendMenuW(menu, MF_STRING, command, i18n::MsgCatalog::GetText(text));
    if (ICallDlgHost* host = GetCallDlgHost())
        if (BitmapCore* strip = host->MenuImageStrip())
            MenuImageMap()[static_cast<int>(command)] = CImgDescXP{strip, icon};
}

void SetColours(CMenuXP& menu)
{
    menu.m_clrSubmenuArrow = 0x00A6FF;
    menu.m_clrSeparatorUpper = 0x2E2E2E;
    menu.m_clrSeparatorLower = 0x3C3C3C;
    menu.m_clrIconColumn = 0x000000;
    menu.m_clrSelectionTop = 0x333333;
    menu.m_clrSelectionBottom = 0x333333;
    menu.m_clrSelectionBorder = 0x00A6FF;
    menu.m_clrBackground = 0x000000;
    menu.m_clrText = 0xFFFFFF;
    menu.m_clrGrayedText = 0x696969;
}

} // namespace

void SetCallMenuColours(CMenuXP& menu) { SetColours(menu); }

void CRenderWnd::BuildUserMenu(HMENU menu, CVCUser& user, bool minimized, bool noView, RenderEngine::IVCRenEng* engine,
                               const CallMenuState& call)
{
    const Participant p = Read(user);
    if (p.local && !minimized && !call.desktopSharer) {
        HMENU resolutions = GetSubMenu(menu, 0);
        ModifyMenuW(menu, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(resolutions),
                    i18n::MsgCatalog::GetText(u"Video resolution"));
        struct Entry {
            UINT command;
            const char16_t* text;
            int mode;
        };
        for (const Entry& e : {Entry{9429, u"Low resolution", 3}, Entry{9430, u"Standard resolution", 0},
                               Entry{9431, u"High resolution", 1}, Entry{9432, u"HD", 2}}) {
            ModifyMenuW(resolutions, e.command, MF_BYCOMMAND | MF_STRING, e.command, i18n::MsgCatalog::GetText(e.text));
            if (call.videoMode == e.mode)
                CheckMenuItem(resolutions, e.command, MF_BYCOMMAND | MF_CHECKED);
        }
    } else {
        DeleteMenu(menu, 0, MF_BYPOSITION);
    }
    if (p.pending)
        Append(menu, 557, u"Resend a request to communicate", 0);
    if (!p.pending && !p.applet && !p.watchTogether && !p.known)
        Append(menu, 552, u"Add contact", 34);
    if (p.known && !p.pending && !p.local)
        Append(menu, 554, u"Start chat", 22);
    if (!minimized && !noView)
        Append(menu, 819, u"Full screen", 23);
    if (p.hasCamera && p.sendingVideo && !p.localNonPhone) {
        if (p.videoIn && !p.pausedByMe)
            Append(menu, 565, u"Pause video", 24);
        else if (p.pausedByMe && !minimized)
            Append(menu, 566, u"Resume video", 36);
    }
    RenderEngine::IVCRenEng::IUsersGroup* group = engine ? engine->GetVideoGroup() : nullptr;
    if (!noView && group && group->GetFirstFlag()) {
        ICallDlgHost* host = GetCallDlgHost();
        if (!minimized)
            Append(menu, 575, u"Minimize", 25);
        else if (p.watchTogether && host && host->CanShowWatchTogetherFullScreen())
            Append(menu, 819, u"Full screen", 23);
        else
            Append(menu, 576, u"Restore", 35);
    }
    if (p.canTakePicture)
        Append(menu, 556, u"Take a picture", 26);
    if (!p.local && !p.watchTogether) {
        Append(menu, 559, u"Report Abuse", 27);
        if (call.callKind == 3) {
            Append(menu, 9448, u"Eject from call", 39);
            if (p.muted)
                Append(menu, 9450, u"UnMute", 38);
            else
                Append(menu, 9449, u"Mute", 37);
        }
    }
}

void CRenderWnd::BuildCallMenu(HMENU menu, const CallMenuState& call)
{
    ICallDlgHost* host = GetCallDlgHost();
    if (!host || !host->IsAddToCallOpen())
        Append(menu, 9433, u"Add to call", 34);
    Append(menu, 554, u"Start chat", 22);
    if (!call.desktopSharer && call.connectedRemotes >= 1)
        Append(menu, 9434, u"Share screen", 31);
    else if (call.desktopSharer && call.desktopSharer->IsLocalUser())
        Append(menu, 9438, u"Stop screen sharing", 31);
    if (call.recording)
        Append(menu, 9435, u"Stop recording", 33);
    else
        Append(menu, 9435, u"Record video call", 32);
    if (!call.desktopSharer && host && host->IsSideBarOpen())
        Append(menu, 9439, u"Return to standard view", 30);
    else
        Append(menu, 556, u"Take snapshot", 26);
}

LRESULT CRenderWnd::OnTileMenu(WPARAM wParam, LPARAM)
{
    // The engine's participant travels as the message's payload, released with the message.
    CObjPtr<CVCUser> named;
    if (const auto payload = win::CurrentPayloadAs<CObjPtr<CVCUser>>())
        named = *payload;
    if (named) {
        if (m_hMenu) {
            EndMenu();
            m_hMenu = nullptr;
        }
        SetMenuUser(named);
    }

    ICallDlgHost* host = GetCallDlgHost();
    CallMenuState call;
    if (!host || !host->CallWindow() || !host->GetCallState(call))
        return -1;
    ComPtr<RenderEngine::IVCRenEng> engine = RenderEngine::QueryRenderInterface<RenderEngine::IVCRenEng>(Engine().Get());
    if (!engine)
        return -1;

    const CObjPtr<CVCUser> user = m_pMenuUser;
    const WORD kind = LOWORD(wParam);
    const bool minimized = (kind & 1) != 0, noView = (kind & 2) != 0;
    const POINT at = GetCursorPos();

    HMENU loaded = LoadMenuFromTable(TileMenuTable());
    HMENU menu = GetSubMenu(loaded, 0);
    RemoveMenu(loaded, 0, MF_BYPOSITION);
    DestroyMenu(loaded);
    if (named && user) {
        BuildUserMenu(menu, *user, minimized, noView, engine.Get(), call);
    } else if (!call.noCallActive) {
        DeleteMenu(menu, 0, MF_BYPOSITION);
        SetMenuUser(nullptr);
        BuildCallMenu(menu, call);
    }
    if (GetMenuItemCount(menu) <= 0) {
        DestroyMenu(menu);
        return 0;
    }
    CMenuXP xp;
    SetColours(xp);
    xp.AttachMenu(menu);
    m_hMenu = menu;
    xp.TrackPopup(this, at.x, at.y, at.x, at.y);
    // The menu goes with `xp`; the stored handle stays until the next opening or the participant's
    // leaving clears it, and IsMenu tells that it is gone.
    return 0;
}

void CRenderWnd::OnMenuCommand(UINT id)
{
    const auto* it = std::find_if(std::begin(kCommandCodes), std::end(kCommandCodes),
                                  [id](const CommandCode& c) { return c.command == id; });
    if (it == std::end(kCommandCodes))
        return;
    CObjPtr<CEvt_VCMENU> event(new CEvt_VCMENU(it->code, m_pMenuUser.Get()));
    Notify(event.Get());
}

} // namespace VelmoUI
