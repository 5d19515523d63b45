#include "guiutils/MenuXP.h"
#include "runtime/SysUtils.h"
#include "vcall/ui/tests/RenderWndSupport.h"

#include <gtest/gtest.h>

using namespace VelmoUI;
using namespace rwtest;
using Entries = std::vector<std::string>;

namespace {

std::string Text(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())).toStdString(); }

// The menu as the user would read it: an entry per line, a popup with its entries, checks marked.
Entries Describe(const win::ui::Menu& menu)
{
    Entries out;
    for (const win::ui::MenuItem& item : menu.items) {
        if (item.flags & win::ui::MF_POPUP) {
            std::string line = "> " + Text(item.text) + ":";
            for (const win::ui::MenuItem& sub : item.popup->items)
                line += " " + Text(sub.text) + ((sub.flags & win::ui::MF_CHECKED) ? "*" : "");
            out.push_back(line);
        } else {
            out.push_back(Text(item.text));
        }
    }
    return out;
}

CObjPtr<CVCUser> Participant(const char16_t* id, DWORD rid = 0)
{
    CObjPtr<CVCUser> user(new CVCUser(id));
    user->SetRemoteId(rid);
    return user;
}

void Known(CVCUser& user, bool local = false)
{
    CriticalSectionLock lock(user.m_StateLock);
    user.m_bSelf = local ? 1 : 0;
    user.m_bIsContact = 1;
    user.m_bMutualContact = 1;
}

class TileMenu : public ::testing::Test, protected uitest::CallManagers {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        owner.show();
        host.callWindow = owner.GetSafeHwnd();
        host.call.connectedRemotes = 1;
        engine->CreateLayers();
        mgr.engine = engine.Get();
        wnd.mgr = &mgr;
        ASSERT_TRUE(wnd.Create(&owner, RECT{0, 0, 320, 240}));
        wnd.show();
        wnd.Attach(&events);
        win::ui::SetMenuTracker([this](const win::ui::Menu& menu, POINT) {
            ++opened;
            shown = Describe(menu);
            ownerDrawn = menu.ownerDraw != nullptr && !menu.items.empty() && (menu.items[0].flags & win::ui::MF_OWNERDRAW);
            if (duringTrack)
                duringTrack();
            if (pick.empty())
                return UINT_PTR{0};
            for (const win::ui::MenuItem& item : menu.items)
                if (Text(item.text) == pick)
                    return item.id;
            return UINT_PTR{0};
        });
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        win::ui::SetMenuTracker(nullptr);
        wnd.DestroyWindow();
    }
    // The engine asks for the menu of a participant (null: the general menu) with a kind.
    Entries Open(CVCUser* user, WPARAM kind = 0)
    {
        shown.clear();
        win::PostMessagePayload(wnd.GetSafeHwnd(), RenderEngine::WM_RENDER_USER_MENU, kind,
                                std::make_shared<CObjPtr<CVCUser>>(user));
        QCoreApplication::processEvents();
        return shown;
    }

    skintest::GuiLoopScope loop;
    ScriptedRenderMgr mgr;
    ComPtr<render_test::RecordingVCEngine> engine{new render_test::RecordingVCEngine};
    TestCallHost host;
    HostScope scope{&host};
    TestRenderWnd wnd;
    MenuEvents events;
    int opened = 0;
    Entries shown;
    bool ownerDrawn = false;
    std::string pick;
    std::function<void()> duringTrack;
};

TEST_F(TileMenu, ParticipantMenusFollowWhoTheParticipantIs)
{
    CObjPtr<CVCUser> self = Participant(u"me@velmo");
    Known(*self, true);
    host.call.videoMode = 2;
    EXPECT_EQ(Open(self.Get()),
              (Entries{"> Video resolution: Low resolution Standard resolution High resolution HD*", "Full screen", "Minimize"}))
        << "no Start chat and no Report Abuse on the own tile";
    EXPECT_TRUE(ownerDrawn);
    EXPECT_EQ(wnd.GetMenuUser().Get(), self.Get());

    CObjPtr<CVCUser> pending = Participant(u"pending@velmo");
    {
        CriticalSectionLock lock(pending->m_StateLock);
        pending->m_bIsContact = 1; // asked, not yet answered
    }
    EXPECT_EQ(Open(pending.Get()), (Entries{"Resend a request to communicate", "Full screen", "Minimize", "Report Abuse"}));

    EXPECT_EQ(Open(Participant(u"stranger@velmo").Get()), (Entries{"Add contact", "Full screen", "Minimize", "Report Abuse"}));
    EXPECT_EQ(Open(Participant(u"aPpLeT:x").Get()), (Entries{"Full screen", "Minimize", "Report Abuse"}));

    // A contact sending video that this client receives; then paused by the local user.
    CObjPtr<CVCUser> friendly = Participant(u"friend@velmo");
    Known(*friendly);
    friendly->m_Status.SetCameraPresent(1);
    friendly->m_Status.SetCameraState(1);
    friendly->m_Status.SetIncomingVideoOn(1);
    EXPECT_EQ(Open(friendly.Get()),
              (Entries{"Start chat", "Full screen", "Pause video", "Minimize", "Take a picture", "Report Abuse"}));
    friendly->m_bVideoPaused = 1;
    EXPECT_EQ(Open(friendly.Get()), (Entries{"Start chat", "Full screen", "Resume video", "Minimize", "Report Abuse"}));

    // In a room: eject and mute, or unmute a muted one.
    host.call.callKind = 3;
    CObjPtr<CVCUser> guest = Participant(u"guest@velmo");
    Known(*guest);
    EXPECT_EQ(Open(guest.Get()), (Entries{"Start chat", "Full screen", "Minimize", "Report Abuse", "Eject from call", "Mute"}));
    guest->m_bMuted = 1;
    EXPECT_EQ(Open(guest.Get()).back(), "UnMute");
}

TEST_F(TileMenu, MinimizedAndViewlessTilesOfferNoFullScreenEntry)
{
    CObjPtr<CVCUser> contact = Participant(u"friend@velmo");
    Known(*contact);
    EXPECT_EQ(Open(contact.Get(), 1), (Entries{"Start chat", "Restore", "Report Abuse"}));
    EXPECT_EQ(Open(contact.Get(), 2), (Entries{"Start chat", "Report Abuse"})) << "no view entries";

    CObjPtr<CVCUser> player = Participant(u"watchtogether");
    EXPECT_EQ(Open(player.Get(), 1), (Entries{"Restore"}));
    host.watchFullScreen = true;
    EXPECT_EQ(Open(player.Get(), 1), (Entries{"Full screen"}));

    // The engine offers no tile actions.
    dynamic_cast<render_test::TestGroup*>(engine->GetVideoGroup())->first = false;
    EXPECT_EQ(Open(contact.Get(), 0), (Entries{"Start chat", "Full screen", "Report Abuse"}));
}

TEST_F(TileMenu, CallMenuFollowsSharingRecordingAndTheCallWindowsPanels)
{
    struct Case {
        const char* name;
        bool sharerLocal;
        bool someoneShares;
        bool recording;
        bool sideBar;
        bool addToCallOpen;
        Entries expected;
    };
    const Case cases[] = {
        {"plain", false, false, false, false, false,
         {"Add to call", "Start chat", "Share screen", "Record video call", "Take snapshot"}},
        {"someone else shares", false, true, false, true, false,
         {"Add to call", "Start chat", "Record video call", "Take snapshot"}},
        {"own sharing, recording", true, true, true, false, true,
         {"Start chat", "Stop screen sharing", "Stop recording", "Take snapshot"}},
        {"side bar open", false, false, false, true, false,
         {"Add to call", "Start chat", "Share screen", "Record video call", "Return to standard view"}},
    };
    for (const Case& c : cases) {
        CObjPtr<CVCUser> sharer;
        if (c.someoneShares) {
            sharer = Participant(c.sharerLocal ? u"me@velmo" : u"other@velmo");
            Known(*sharer, c.sharerLocal);
        }
        host.call.desktopSharer = sharer;
        host.call.recording = c.recording;
        host.sideBarOpen = c.sideBar;
        host.addToCallOpen = c.addToCallOpen;
        EXPECT_EQ(Open(nullptr), c.expected) << c.name;
    }

    // Asked by the call window with a participant: the call menu, and the participant is cleared.
    host.call.desktopSharer = nullptr;
    host.sideBarOpen = host.addToCallOpen = false;
    host.call.recording = false;
    CObjPtr<CVCUser> contact = Participant(u"friend@velmo");
    Open(contact.Get());
    EXPECT_EQ(wnd.GetMenuUser().Get(), contact.Get());
    shown.clear();
    wnd.ShowTileMenu(0, contact);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, cases[0].expected);
    EXPECT_FALSE(wnd.GetMenuUser());

    // No call: the loaded menu shows as it is.
    host.call.noCallActive = true;
    EXPECT_EQ(Open(nullptr), (Entries{"> vid res: LOW STANDARD HIGH HD"}));
}

TEST_F(TileMenu, NoMenuWithoutCallWindowCallManagerOrEngine)
{
    const int before = opened;
    host.hasCallMgr = false;
    EXPECT_EQ(wnd.SendMessage(RenderEngine::WM_RENDER_USER_MENU, 0, 0), -1);
    host.hasCallMgr = true;
    mgr.engine = nullptr;
    EXPECT_EQ(wnd.SendMessage(RenderEngine::WM_RENDER_USER_MENU, 0, 0), -1);
    mgr.engine = engine.Get();
    VelmoUI::SetCallDlgHost(nullptr);
    EXPECT_EQ(wnd.SendMessage(RenderEngine::WM_RENDER_USER_MENU, 0, 0), -1);
    VelmoUI::SetCallDlgHost(&host);
    EXPECT_EQ(opened, before);

    // The participant's reference that travelled with the message is released all the same.
    CObjPtr<CVCUser> user = Participant(u"friend@velmo");
    host.hasCallMgr = false;
    Open(user.Get());
    QCoreApplication::processEvents();
    EXPECT_EQ(user->RefCountObj(), 2) << "the test's and the menu participant's";
}

TEST_F(TileMenu, ChosenEntriesReachTheObserversForTheMenusParticipant)
{
    CObjPtr<CVCUser> contact = Participant(u"friend@velmo");
    Known(*contact);
    pick = "Start chat";
    Open(contact.Get());
    QCoreApplication::processEvents();
    pick = "Minimize";
    Open(contact.Get());
    QCoreApplication::processEvents();
    pick = "Add to call";
    Open(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(events.got, (Entries{"4 friend@velmo", "11 friend@velmo", "21 -"}));
}

TEST_F(TileMenu, TheMenuClosesWhenItsParticipantLeaves)
{
    CObjPtr<CVCUser> contact = Participant(u"friend@velmo", 7);
    Known(*contact);
    CSubject callControl;
    callControl.Attach(&wnd);
    auto leave = [&](DWORD rid) {
        CObjPtr<CEvt_CLIENT_DOWN> down(new CEvt_CLIENT_DOWN);
        down->m_RemoteId = rid;
        callControl.Notify(down.Get());
    };
    bool keptForOther = false, clearedForOwn = false;
    duringTrack = [&] {
        leave(8);
        keptForOther = wnd.GetMenuHandle() != nullptr;
        leave(7);
        clearedForOwn = wnd.GetMenuHandle() == nullptr;
    };
    Open(contact.Get());
    EXPECT_TRUE(keptForOther) << "another participant's leaving keeps the menu";
    EXPECT_TRUE(clearedForOwn);
    callControl.Detach(&wnd);
}

} // namespace
