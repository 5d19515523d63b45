#include "guidlgs/PopDlg.h"

#include "guidlgs/CallNotificationDlg.h"
#include "guiutils/AnimGifCntrl.h"
#include "model/GlobalParams.h"

#include "guiutils/tests/SkinTestHelpers.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "platform/threads/Tick.h"
#include "platform/ui/HeadlessLoop.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowShape.h"
#include "runtime/RegSettings.h"
#include "services/Dialogs.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"
#include "testing/EnvGuard.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include <stdexcept>
#include <vector>

namespace pop_dlg_tests {

using namespace skintest;

namespace {

// The main window as the pop-ups see it: contacts made on demand, the rooms' names, a painter for the
// emoticons that fills their cell, and the closings it is told of.
class PopupHost : public velmo_test::ScriptedMainDlgHost {
public:
    CGUIUser* GetUserById(const std::u16string& jid) override
    {
        auto* user = new CGUIUser;
        user->SetJid(jid);
        user->SetDisplayName(displayName);
        user->AddRefObj();
        last = user;
        return user;
    }
    std::u16string GetRoomName(const std::u16string& id) override { return u"Room " + id; }
    bool DrawEmoticon(QPainter& p, int x, int y, int index) override
    {
        p.fillRect(x, y, 18, 18, QColor(0x00FF00));
        emoticons.push_back(index);
        return true;
    }
    bool IsVideoMessageWindowBusy() override { return busy; }
    bool busy = false;
    bool IsAddCallerCharged() override { return charged; }
    float GetAddCallerRate() override { return 0.125f; }
    int GetNotificationTimeout() override { return 20; }
    void OnModuleIsClosing(int module, LPARAM value) override
    {
        if (failClosing)
            throw std::runtime_error("closing failed");
        if (module == MODULE_CALL_NOTIFICATION) {
            auto* dlg = reinterpret_cast<CCallNotificationDlg*>(value);
            closings.push_back({module, dlg->GetKind(), dlg->GetResult()});
            return;
        }
        auto* dlg = reinterpret_cast<CPopDlg*>(value);
        closings.push_back({module, dlg->GetKind(), dlg->GetResult()});
    }
    bool charged = false;
    bool failClosing = false;
    struct Closing {
        int module, kind, result;
    };
    std::u16string displayName = u"Alice Example";
    CGUIUser* last = nullptr; // the contact handed out last (its pop-up holds it)
    std::vector<int> emoticons;
    std::vector<Closing> closings;
};

class PopDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_env.Set("HOME", m_home.path().toStdString());
        m_env.Set("XDG_CONFIG_HOME", (m_home.path() + "/config").toStdString());
        win::ui::SetProcessGuiLoop(&m_loop);
        win::FreezeTickClock(true);
        m_offset = win::GetTickOffset();
        SetMainDlgHost(&m_host);
    }
    void TearDown() override
    {
        SetMainDlgHost(nullptr);
        win::SetTickOffset(m_offset);
        win::FreezeTickClock(false);
        win::ui::SetProcessGuiLoop(nullptr);
    }
    void Advance(int ms)
    {
        // Step by the fade period so that every due timer runs in its turn.
        for (int done = 0; done < ms; done += 50) {
            win::SetTickOffset(win::GetTickOffset() + std::min(50, ms - done));
            while (m_loop.PumpPending()) {
            }
        }
    }
    void Pump()
    {
        while (m_loop.PumpPending()) {
        }
    }
    CPopDlg* Open(int kind, int index = 0, int autoClose = 9000, const std::u16string& extra = u"", bool rtl = false)
    {
        auto* dlg = new CPopDlg(index, autoClose, false);
        dlg->SetRightToLeft(rtl);
        EXPECT_TRUE(dlg->InitType(kind, u"alice@example.com", extra));
        EXPECT_TRUE(dlg->Create());
        return dlg;
    }
    static void SetAutoAccept(bool on)
    {
        // The program only reads it: written as the user's settings tool would.
        CRegSettings video;
        ASSERT_TRUE(video.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Settings\\Video", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(video.WriteDword(u"AutoAccept", on ? 1 : 0));
    }

    QTemporaryDir m_home;
    testsupport::EnvGuard m_env;
    win::ui::HeadlessLoop m_loop;
    int64_t m_offset = 0;
    PopupHost m_host;
};

} // namespace

TEST(PopupText, EmoticonsLongestCodeFirstAndCaseSensitive)
{
    struct Case {
        std::u16string_view line;
        std::vector<int> emoticons; // -1 for a text run
    } cases[] = {
        {u":)8:)", {0, 5}},
        {u"a:Sb:s", {-1, 4, -1}},
        {u"|-);)", {10, 9}},
        {u"hi :^) :D", {-1, 7, -1, 11}},
        {u"plain", {-1}},
    };
    for (const Case& c : cases) {
        std::vector<int> got;
        for (const PopupChatPiece& piece : SplitChatEmoticons(c.line))
            got.push_back(piece.emoticon);
        EXPECT_EQ(got, c.emoticons) << std::string(c.line.begin(), c.line.end());
    }
    // A cut never splits a surrogate pair; only "http://" loses its scheme.
    const std::u16string smile = u"ab\U0001F600";
    EXPECT_EQ(CutText(smile, 3), u"ab");
    EXPECT_EQ(CutText(smile, 4), smile);
    EXPECT_EQ(ShownAddress(u"http://velmo.example/p"), u"velmo.example/p");
    EXPECT_EQ(ShownAddress(u"see http://velmo.example"), u"see http://velmo.example");
    EXPECT_EQ(ShownAddress(u"https://velmo.example"), u"https://velmo.example");
}

TEST_F(PopDlgTest, SetUpRefusesUnknownKindsAndMissingEntriesAndFillsTheKindsTexts)
{
    for (int kind : {-1, 15}) {
        CPopDlg dlg(0, 9000, false);
        EXPECT_FALSE(dlg.InitType(kind, u"alice@example.com", u""));
    }
    for (int kind : {1, 2}) {
        CPopDlg dlg(0, 9000, false);
        EXPECT_FALSE(dlg.InitType(kind, u"alice@example.com", u"msg-7")) << kind;
    }
    struct Case {
        int kind;
        std::u16string extra, second, name;
        size_t actions;
    } cases[] = {
        {0, u"", u"has Logged in", u"Alice Example", 2},
        {7, u"", u"is calling you", u"Alice Example", 3},
        {8, u"conf", u"Add to conference?", u"Alice Example is calling you.", 3},
        {10, u"conf", u"Add to conference?", u"Alice Example is calling you.", 2},
        {12, u"42", u"wants to enter Room 42.\nWhat would you like to do?", u"Alice Example", 2},
        {13, u"42", u"wants to enter Room 42\nWhat would you like to do?", u"Alice Example", 3},
        {14, u"42", u"wanted to enter Room 42,\nbut the room is currently full.", u"Alice Example", 0},
    };
    for (const Case& c : cases) {
        CPopDlg dlg(0, 9000, false);
        ASSERT_TRUE(dlg.InitType(c.kind, u"alice@example.com", c.extra));
        EXPECT_EQ(dlg.GetSecondLine(), c.second) << c.kind;
        EXPECT_EQ(dlg.GetNameLine(), c.name) << c.kind;
        EXPECT_EQ(dlg.GetActions().size(), c.actions) << c.kind;
    }
    // The call kinds cut a long name at 26 units.
    m_host.displayName = u"Bartholomew Maximilian Oppenheimer";
    CPopDlg dlg(0, 9000, false);
    ASSERT_TRUE(dlg.InitType(7, u"b@example.com", u""));
    EXPECT_EQ(dlg.GetNameLine(), u"Bartholomew Maximilian Opp");
}

// A user change refreshes the name line only when it is the pop-up's own contact that changed; the
// call notification likewise. The own Parlor pop-up shows the signed-in user's profile address.
TEST_F(PopDlgTest, OnlyAChangeOfItsOwnContactRefreshesItAndTheOwnParlorShowsTheOwnProfile)
{
    CObjPtr<CGUIUser> other(new CGUIUser);
    other->SetJid(u"bob@example.com");
    {
        CPopDlg dlg(0, 9000, false);
        ASSERT_TRUE(dlg.InitType(0, u"alice@example.com", u""));
        CGUIUser* own = m_host.last;
        other->Attach(&dlg);
        other->SetDisplayName(u"Bob Other");
        other->NotifyChanged(USER_CHANGE_NAME);
        EXPECT_EQ(dlg.GetNameLine(), u"Alice Example");
        own->SetDisplayName(u"Alice Renamed");
        own->NotifyChanged(USER_CHANGE_NAME);
        EXPECT_EQ(dlg.GetNameLine(), u"Alice Renamed");
        other->Detach(&dlg);
    }
    {
        CCallNotificationDlg call(nullptr);
        ASSERT_TRUE(call.SetKind(7, u"alice@example.com"));
        const CObjPtr<CGUIUser> first(m_host.last);
        ASSERT_TRUE(call.SetKind(7, u"carol@example.com"));
        CGUIUser* second = m_host.last;
        // The first caller is left; its change and another's do not reach the shown name.
        first->SetDisplayName(u"First Renamed");
        first->NotifyChanged(USER_CHANGE_NAME);
        other->Attach(&call);
        other->NotifyChanged(USER_CHANGE_NAME);
        other->Detach(&call);
        EXPECT_EQ(call.GetName(), u"Alice Example");
        second->SetDisplayName(u"Carol Renamed");
        second->NotifyChanged(USER_CHANGE_NAME);
        EXPECT_EQ(call.GetName(), u"Carol Renamed");
    }
    InitContactModel();
    GetSignedInUser()->m_sProfileUrl = u"http://velmo.example/me";
    CPopDlg own(0, 9000, false);
    ASSERT_TRUE(own.InitType(6, u"alice@example.com", u"http://elsewhere.example/"));
    EXPECT_EQ(own.GetExtra(), u"http://velmo.example/me");
    EXPECT_EQ(own.GetLink(), u"velmo.example/me");
    GetSignedInUser()->m_sProfileUrl.clear();
}

TEST_F(PopDlgTest, FadesInInFiftyOneStepsHoldsAndFadesOutByKind)
{
    CPopDlg* login = Open(0, 0, 5000);
    CPopDlg* contacts = Open(4, 1, -1);
    QPointer<CPopDlg> loginAlive(login), contactsAlive(contacts);
    EXPECT_EQ(login->GetAlpha(), 0);
    EXPECT_TRUE(login->GetExStyle() & win::ui::WS_EX_LAYERED);
    Advance(50 * 50);
    EXPECT_EQ(login->GetAlpha(), 250);
    Advance(50);
    EXPECT_EQ(login->GetAlpha(), 255);
    EXPECT_NEAR(login->windowOpacity(), 1.0, 0.002);
    Advance(4950);
    EXPECT_EQ(login->GetAlpha(), 255) << "kind 0 stays 5000 ms";
    Advance(100);
    EXPECT_LT(login->GetAlpha(), 255) << "then fades out";
    Advance(51 * 50 + 100);
    Pump();
    EXPECT_FALSE(loginAlive);
    ASSERT_EQ(m_host.closings.size(), 1u);
    EXPECT_EQ(m_host.closings[0].module, MODULE_POP_DLG);
    EXPECT_EQ(m_host.closings[0].result, -1);
    // The contact-list pop-up never fades by itself.
    Advance(60000);
    ASSERT_TRUE(contactsAlive);
    EXPECT_EQ(contacts->GetAlpha(), 255);
    contacts->DestroyWindow();
}

TEST_F(PopDlgTest, HoverHoldsThePopupAndLeavingFadesItAtOnce)
{
    CPopDlg* dlg = Open(3, 0, 9000, u"hello");
    QPointer<CPopDlg> alive(dlg);
    Advance(51 * 50 + 9000 + 200);
    ASSERT_LT(dlg->GetAlpha(), 255);
    dlg->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(100, 60));
    EXPECT_TRUE(dlg->IsHeld());
    EXPECT_EQ(dlg->GetAlpha(), 255);
    Advance(60000);
    EXPECT_EQ(dlg->GetAlpha(), 255) << "held while the pointer rests";
    dlg->SendMessage(WM_MOUSELEAVE);
    Advance(100);
    EXPECT_EQ(dlg->GetAlpha(), 245) << "leaving fades at once";
    Advance(51 * 50);
    Pump();
    EXPECT_FALSE(alive);
}

TEST_F(PopDlgTest, StacksUpwardsAndWrapsWhenTheColumnIsFull)
{
    const RECT work = win::ui::GetWorkArea();
    const int height = work.bottom - work.top;
    const int column = height / CPopDlg::kHeight;
    std::vector<CPopDlg*> dlgs;
    for (int index : {0, 1, 2, column}) {
        dlgs.push_back(Open(0, index));
        const QRect g = dlgs.back()->geometry();
        EXPECT_EQ(g.width(), 240);
        EXPECT_EQ(g.height(), 114);
        EXPECT_EQ(g.right() + 1, work.right);
        EXPECT_EQ(g.bottom() + 1, work.bottom - (index % column) * 118) << index;
    }
    CPopDlg* call = Open(7, 0);
    EXPECT_EQ(call->geometry().width(), 391);
    // A tall pop-up alone keeps the bottom; a normal one among tall ones moves up 32.
    auto* tall = new CPopDlg(0, 25000, false);
    ASSERT_TRUE(tall->InitType(8, u"alice@example.com", u"conf"));
    ASSERT_TRUE(tall->Create());
    EXPECT_EQ(tall->geometry().height(), 146);
    EXPECT_EQ(tall->geometry().bottom() + 1, work.bottom);
    auto* among = new CPopDlg(1, 9000, true);
    ASSERT_TRUE(among->InitType(0, u"alice@example.com", u""));
    ASSERT_TRUE(among->Create());
    EXPECT_EQ(among->geometry().bottom() + 1, work.bottom - 118 - 32);
    // Switching the tall pop-up to a kind without the charge line shrinks it by 32.
    tall->SendMessage(0x0FF9, 0, 7);
    EXPECT_EQ(tall->geometry().height(), 114);
    for (CPopDlg* d : dlgs)
        d->DestroyWindow();
    call->DestroyWindow();
    tall->DestroyWindow();
    among->DestroyWindow();
}

TEST_F(PopDlgTest, ClickTargetsAndCloseButtonGiveTheKindsResults)
{
    struct Case {
        int kind;
        POINT at; // {-1,-1}: the close button
        int result;
    } cases[] = {
        {0, {20, 90}, 1},   {0, {150, 90}, 2},  {0, {-1, -1}, -1}, {4, {100, 90}, 1}, {3, {60, 40}, 1},
        {7, {125, 70}, 1},  {7, {205, 70}, 2},  {7, {280, 70}, 0}, {7, {50, 60}, 1},  {7, {-1, -1}, 0},
        {9, {205, 70}, 0},  {13, {110, 85}, 2}, {13, {200, 85}, 1}, {13, {290, 85}, 0}, {14, {-1, -1}, 0},
    };
    for (const Case& c : cases) {
        m_host.closings.clear();
        CPopDlg* dlg = Open(c.kind, 0, 9000, u"42");
        if (c.at.x < 0) {
            // The close button, a control of its own at the title strip's right end.
            CBtnEx& close = dlg->CloseButton();
            EXPECT_EQ(close.geometry(), QRect(c.kind >= 7 ? 365 : 210, 2, 21, 15)) << c.kind;
            Click(&close, QPoint(10, 7));
        } else {
            dlg->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(c.at.x, c.at.y));
        }
        Pump();
        ASSERT_EQ(m_host.closings.size(), 1u) << c.kind;
        EXPECT_EQ(m_host.closings[0].result, c.result) << c.kind << " at " << c.at.x << "," << c.at.y;
    }
    // Kind 14 offers nothing to click.
    CPopDlg* full = Open(14, 0, 9000, u"42");
    m_host.closings.clear();
    full->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(125, 70));
    Pump();
    EXPECT_TRUE(m_host.closings.empty());
    full->DestroyWindow();
}

TEST_F(PopDlgTest, AutoAcceptTakesEveryCallKindDuringTheFadeIn)
{
    SetAutoAccept(true);
    for (int kind : {0, 7, 11, 13, 14}) {
        m_host.closings.clear();
        CPopDlg* dlg = Open(kind, 0, 9000, u"42");
        QPointer<CPopDlg> alive(dlg);
        Advance(50);
        Pump();
        if (kind >= 7) {
            ASSERT_EQ(m_host.closings.size(), 1u) << kind;
            EXPECT_EQ(m_host.closings[0].result, 1) << kind;
        } else {
            EXPECT_TRUE(alive);
            dlg->DestroyWindow();
        }
    }
}

TEST_F(PopDlgTest, AHistoryChangeOfItsEntryClosesIt)
{
    auto entry = hist::CVODMgrEntry::Create();
    auto* dlg = new CPopDlg(0, 9000, false);
    QPointer<CPopDlg> alive(dlg);
    dlg->SetVideoMessage(entry.Get());
    ASSERT_TRUE(dlg->InitType(1, u"alice@example.com", u"msg-1"));
    ASSERT_TRUE(dlg->Create());
    entry->ChangeState(hist::CVODMgrEntry::kStateDownloaded);
    hist::CVODMgr::GetInstance()->OnChanged(1);
    Pump();
    EXPECT_FALSE(alive);
}

TEST_F(PopDlgTest, AFailureWhileClosingIsCaughtAndThePopupStillGoes)
{
    auto entry = hist::CVODMgrEntry::Create();
    auto* dlg = new CPopDlg(0, 9000, false);
    QPointer<CPopDlg> alive(dlg);
    dlg->SetVideoMessage(entry.Get());
    ASSERT_TRUE(dlg->InitType(1, u"alice@example.com", u"msg-1"));
    ASSERT_TRUE(dlg->Create());
    m_host.failClosing = true;
    EXPECT_NO_THROW(dlg->SendMessage(WM_CLOSE));
    m_host.failClosing = false;
    Pump();
    EXPECT_FALSE(alive);
    // Nothing of it is left listening: a later history change reaches no pop-up.
    entry->ChangeState(hist::CVODMgrEntry::kStateDownloaded);
    hist::CVODMgr::GetInstance()->OnChanged(1);
    Pump();
}

TEST_F(PopDlgTest, DrawsTheNarrowLayoutAndTheChatLineWithEmoticons)
{
    CSettingsReg::CGeneral general;
    general.Reset();
    general.Load();
    general.ShowEmoticons = 1;
    general.Save();
    CPopDlg* dlg = Open(3, 0, 9000, u":)8:)");
    Advance(51 * 50);
    const QImage shot = dlg->grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(0, 60), Rgb(0x000000)));
    EXPECT_TRUE(Near(shot.pixel(1, 60), Rgb(0xFFFFFF)));
    EXPECT_TRUE(Near(shot.pixel(100, 12), Rgb(0x333333)));
    EXPECT_TRUE(Near(shot.pixel(8, 45), Rgb(0x666666)));
    EXPECT_EQ(m_host.emoticons, (std::vector<int>{0, 5}));
    // The two pictures side by side from the left of the text area, 2 px apart.
    EXPECT_TRUE(Near(shot.pixel(45, 95), Rgb(0x00FF00)));
    EXPECT_TRUE(Near(shot.pixel(41 + 18, 95), Rgb(0x000000)));
    EXPECT_TRUE(Near(shot.pixel(60 + 5, 95), Rgb(0x00FF00)));
    dlg->DestroyWindow();

    // Right to left: the pictures sit at the right edge.
    m_host.emoticons.clear();
    CPopDlg* rtl = Open(3, 0, 9000, u":)8:)", true);
    const QImage mirrored = rtl->grab().toImage();
    EXPECT_TRUE(Near(mirrored.pixel(240 - 8 - 5, 95), Rgb(0x00FF00)));
    EXPECT_TRUE(Near(mirrored.pixel(45, 95), Rgb(0x000000)));
    rtl->DestroyWindow();
}

// The narrow layout: the contact's picture (its own, the placeholder contact's, or the no-picture
// one) with the presence icon on its corner, the close button and the action label as controls.
TEST_F(PopDlgTest, DrawsTheContactPicturePresenceCloseButtonAndActionLabel)
{
    CGlobalParams::GetInstance()->m_Facebook.m_sXmppDomain = u"chat.facebook.com";
    const QColor own(200, 0, 0);
    struct Case {
        const char* what;
        std::u16string jid;
        bool picture;
        QColor shownPicture, presence; // presence: what (46, 36) shows
    } cases[] = {
        {"no picture, online", u"alice@example.com", false, FrameColour(17011, 0), FrameColour(17019, 2)},
        {"own picture", u"alice@example.com", true, own, FrameColour(17019, 2)},
        {"placeholder contact: no presence", u"BUDDY:friends", false, FrameColour(16178, 0), QColor(Qt::black)},
        {"social-network contact", u"-123@chat.facebook.com", false, FrameColour(17011, 0), FrameColour(17019, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* dlg = new CPopDlg(0, -1, false);
        ASSERT_TRUE(dlg->InitType(4, c.jid, u""));
        ASSERT_TRUE(dlg->Create());
        m_host.last->m_nPresence = PRESENCE_ONLINE;
        if (c.picture) {
            QImage picture(20, 20, QImage::Format_RGB32);
            picture.fill(own);
            ASSERT_TRUE(m_host.last->m_Picture.CreateFromImage(picture));
        }
        dlg->Invalidate();
        const QImage shot = dlg->grab().toImage();
        EXPECT_TRUE(Near(shot.pixel(25, 45), c.shownPicture)) << std::hex << shot.pixel(25, 45);
        EXPECT_TRUE(Near(shot.pixel(46, 36), c.presence)) << std::hex << shot.pixel(46, 36);
        // The close button's normal frame over the title strip (its see-through corner), and the label
        // in link blue on black.
        EXPECT_TRUE(Near(shot.pixel(220, 9), FrameColour(2005, 0)));
        EXPECT_TRUE(Near(shot.pixel(210, 2), Rgb(0x333333))) << std::hex << shot.pixel(210, 2);
        CStaticEx& label = dlg->ActionLabel(1);
        EXPECT_FALSE(label.isHidden());
        EXPECT_TRUE(dlg->ActionLabel(0).isHidden() && dlg->ActionLabel(2).isHidden());
        EXPECT_EQ(label.geometry(), QRect(68, 82, 240 - 4 - 68, 22));
        EXPECT_EQ(label.GetWindowText(), u"Receive contact list");
        EXPECT_TRUE(AnyNear(shot, QRect(68, 82, 120, 22), QColor(0, 153, 255)));
        EXPECT_TRUE(Near(shot.pixel(230, 100), QColor(Qt::black)));
        dlg->DestroyWindow();
    }
    CGlobalParams::GetInstance()->m_Facebook.m_sXmppDomain = u"";
    CGlobalParams::ReleaseInstance();
    // A Parlor pop-up scales the contact's picture into its black frame.
    CPopDlg* parlor = Open(5, 0, 9000, u"http://velmo.example/parlor");
    const QImage parlorShot = parlor->grab().toImage();
    EXPECT_TRUE(Near(parlorShot.pixel(25, 48), FrameColour(17011, 0)));
    EXPECT_TRUE(Near(parlorShot.pixel(8, 48), QColor(Qt::black)));
    EXPECT_TRUE(Near(parlorShot.pixel(210, 2), RowColour(7041, 7))) << "the band's colour under the close button";
    parlor->DestroyWindow();
    // A chat line and the wide kinds show no label control.
    for (int kind : {3, 7, 11}) {
        CPopDlg* dlg = Open(kind, 0, 9000, u"42");
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(dlg->ActionLabel(i).isHidden()) << kind;
        dlg->DestroyWindow();
    }
}

// The wide kinds: the contact's or the caller's picture, the call kinds' icon, and the web call and
// room animations moving one frame with each repaint of the 175 ms timer.
TEST_F(PopDlgTest, WideKindsShowTheirPicturesAndAnimateOnTheirTimer)
{
    struct Case {
        int kind;
        QColor picture;
        UINT icon; // the icon's or the animation's picture
        int iconTop;
    } cases[] = {
        {7, FrameColour(17011, 0), 6931, 30},
        {9, FrameColour(6877, 0), 6938, 30},
        {13, FrameColour(6876, 0), 6939, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CPopDlg* dlg = Open(c.kind, 0, 25000, u"42");
        Advance(50);
        dlg->Invalidate();
        const QPoint icon(320 + 28, c.iconTop + 30);
        const QImage first = dlg->grab().toImage();
        EXPECT_TRUE(Near(first.pixel(50, 70), c.picture));
        EXPECT_TRUE(Near(first.pixel(379, 9), FrameColour(2005, 0))) << "the close button";
        EXPECT_TRUE(Near(first.pixel(365, 2), FrameColour(6878, 0))) << "the background under its corner";
        if (c.kind == 7) {
            EXPECT_TRUE(Near(first.pixel(icon), FrameColour(c.icon, 0)));
            EXPECT_EQ(dlg->Animation().GetFrameCount(), 0u);
            dlg->DestroyWindow();
            continue;
        }
        ASSERT_EQ(dlg->Animation().GetFrameCount(), 6u);
        EXPECT_TRUE(Near(first.pixel(icon), FrameColour(c.icon, dlg->Animation().GetCurrentFrame())));
        Deliver(); // the repaints asked for so far
        const int shown = dlg->Animation().GetCurrentFrame();
        Deliver();
        EXPECT_EQ(dlg->Animation().GetCurrentFrame(), shown) << "no repaint before the timer";
        Advance(175);
        Deliver();
        EXPECT_EQ(dlg->Animation().GetCurrentFrame(), (shown + 1) % 6) << "the timer's repaint";
        EXPECT_TRUE(Near(dlg->grab().toImage().pixel(icon), FrameColour(c.icon, (shown + 2) % 6)));
        dlg->DestroyWindow();
    }
}

TEST(PopupText, TheChargeLineUsesThePointWhateverTheLocale)
{
    EXPECT_EQ(ChargeLine(0.125f),
              u"Your Velmo credit account will be charged 0.12/min. when you add\nthis caller.");
    EXPECT_NE(ChargeLine(2.0f).find(u"charged 2.00/min."), std::u16string::npos);
}

namespace {
CCallNotificationDlg* OpenCall(int kind, const std::u16string& user = u"alice@example.com", bool link = false)
{
    auto* dlg = new CCallNotificationDlg(nullptr);
    dlg->SetLinkEnabled(link);
    EXPECT_TRUE(dlg->SetKind(kind, user));
    EXPECT_TRUE(dlg->Create());
    return dlg;
}
POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
} // namespace

TEST_F(PopDlgTest, CallNotificationResultsByButtonKeyAndTimeOut)
{
    using B = CCallNotificationDlg;
    struct Case {
        int kind;
        int button; // -1 picture, -2 Escape, -3 WM_CLOSE, -4 time-out
        int result;
    } cases[] = {
        {7, B::kAnswer, 1}, {7, B::kChat, 2}, {7, B::kReject, 0}, {7, B::kCloseX, 0}, {7, -1, 1},
        {8, B::kChat, 2},   {9, B::kAnswer, 1}, {10, B::kReject, 0}, {15, B::kClose, 0}, {15, B::kCloseX, 0},
        {7, -2, 0},         {9, -3, 0},        {7, -4, -1},         {15, -4, -1},
    };
    for (const Case& c : cases) {
        m_host.closings.clear();
        CCallNotificationDlg* dlg = OpenCall(c.kind);
        const POINT at = c.button >= 0 ? Centre(dlg->ButtonRect(static_cast<B::Button>(c.button)))
                                       : Centre(dlg->PictureArea());
        switch (c.button) {
        case -2: QTest::keyClick(dlg, Qt::Key_Escape); break;
        case -3: dlg->SendMessage(WM_CLOSE); break;
        case -4: Advance(20 * 1000 + 50); break;
        default: dlg->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y)); break;
        }
        Pump();
        ASSERT_EQ(m_host.closings.size(), 1u) << c.kind << " " << c.button;
        EXPECT_EQ(m_host.closings[0].module, MODULE_CALL_NOTIFICATION);
        EXPECT_EQ(m_host.closings[0].result, c.result) << c.kind << " " << c.button;
    }
    // Enter does nothing.
    m_host.closings.clear();
    CCallNotificationDlg* dlg = OpenCall(7);
    QTest::keyClick(dlg, Qt::Key_Return);
    Pump();
    EXPECT_TRUE(m_host.closings.empty());
    dlg->DestroyWindow();
}

TEST_F(PopDlgTest, ASocialNetworkCallerHasNoChatButtonAndItsPlaceGivesNothing)
{
    CGlobalParams::GetInstance()->m_Facebook.m_sXmppDomain = u"chat.facebook.com";
    CCallNotificationDlg* dlg = OpenCall(7, u"-123@chat.facebook.com");
    EXPECT_FALSE(dlg->HasButton(CCallNotificationDlg::kChat));
    const POINT at = Centre(dlg->ButtonRect(CCallNotificationDlg::kChat));
    m_host.closings.clear();
    dlg->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    Pump();
    EXPECT_TRUE(m_host.closings.empty());
    EXPECT_EQ(dlg->PictureArea().left, 12);
    dlg->DestroyWindow();
    CGlobalParams::GetInstance()->m_Facebook.m_sXmppDomain = u"";
    CGlobalParams::ReleaseInstance();
}

// The window is 469 plus the thick frame on either side wide and 194 plus one frame high (30 more
// with a charge line); the window draws the frame itself, brighter while active.
TEST_F(PopDlgTest, CallNotificationSizesFrameAutoAcceptAndPicture)
{
    const int f = GetSystemMetrics(SM_CXFRAME);
    const int height = 194 - f; // of the client area
    m_host.charged = true;
    CCallNotificationDlg* charged = OpenCall(8);
    EXPECT_EQ(charged->size(), QSize(469 + 2 * f, 194 + f + 30));
    EXPECT_EQ(charged->GetClientRect().bottom, height + 30);
    CCallNotificationDlg* plain = OpenCall(7);
    EXPECT_EQ(plain->size(), QSize(469 + 2 * f, 194 + f));
    EXPECT_EQ(plain->GetClientRect().right, 469);
    // Three buttons of the gap rule, at 8 px from the bottom.
    const RECT answer = plain->ButtonRect(CCallNotificationDlg::kAnswer);
    const int w = answer.right - answer.left;
    EXPECT_EQ(w, 141);
    EXPECT_EQ(answer.left, (469 - 3 * w) / 4);
    EXPECT_EQ(answer.bottom, height - 8);
    EXPECT_EQ(plain->ButtonRect(CCallNotificationDlg::kCloseX).right, 469 - 12);
    plain->SendMessage(WM_ACTIVATE, WA_INACTIVE);
    const QImage inactive = plain->grab().toImage();
    const QImage shot = inactive.copy(f, f, 469, height);
    EXPECT_TRUE(Near(shot.pixel(200, 100), Rgb(0x1E1E1E)));
    EXPECT_TRUE(Near(shot.pixel(300, 1), QColor(80, 80, 80), 8));
    EXPECT_TRUE(Near(shot.pixel(300, 23), QColor(11, 11, 11), 8));
    EXPECT_TRUE(Near(shot.pixel(9, 60), Rgb(0x1E1E1E))) << "the picture's side strips";
    EXPECT_TRUE(Near(shot.pixel(answer.left + 20, answer.top + 3), FrameColour(6863, 0))) << "the answer strip";
    // The frame: the edge colour at alpha 80 and a white line inside it, at the outer edge and again
    // around the client area (its white at alpha 40), over the body's colour.
    const auto blend = [](int c, int alpha) { return 30 + (c - 30) * alpha / 255; };
    const QColor inactiveEdge(blend(41, 80), blend(45, 80), blend(49, 80));
    const QColor activeEdge(blend(122, 80), blend(125, 80), blend(127, 80));
    EXPECT_TRUE(Near(inactive.pixel(0, 60), inactiveEdge, 3)) << std::hex << inactive.pixel(0, 60);
    EXPECT_TRUE(Near(inactive.pixel(1, 60), QColor(blend(255, 80), blend(255, 80), blend(255, 80)), 3));
    EXPECT_TRUE(Near(inactive.pixel(f - 2, 60), inactiveEdge, 3));
    EXPECT_TRUE(Near(inactive.pixel(f - 1, 60), QColor(blend(255, 40), blend(255, 40), blend(255, 40)), 3));
    EXPECT_TRUE(Near(inactive.pixel(200, 194 + f - 1), inactiveEdge, 3)) << "the bottom edge";
    plain->SendMessage(WM_ACTIVATE, WA_ACTIVE);
    const QImage active = plain->grab().toImage();
    EXPECT_TRUE(Near(active.pixel(0, 60), activeEdge, 3)) << std::hex << active.pixel(0, 60);
    EXPECT_TRUE(Near(active.pixel(469 + 2 * f - 1, 60), activeEdge, 3));
    charged->DestroyWindow();
    plain->DestroyWindow();

    SetAutoAccept(true);
    for (int kind : {7, 10, 15}) {
        m_host.closings.clear();
        CCallNotificationDlg* dlg = OpenCall(kind, u"alice@example.com", kind == 15);
        QPointer<CCallNotificationDlg> alive(dlg);
        Advance(10);
        Pump();
        if (kind == 15) {
            EXPECT_TRUE(alive);
            EXPECT_EQ(dlg->GetClientRect().bottom, height + 30) << "the link note's line";
            dlg->DestroyWindow();
        } else {
            ASSERT_EQ(m_host.closings.size(), 1u);
            EXPECT_EQ(m_host.closings[0].result, 1);
        }
    }
}

// The ringing bar plays its animation on its timer; the Call Me window shows its animation's first
// frame at once and the next one every 100 ms.
TEST_F(PopDlgTest, CallNotificationRingsAndAnimatesTheCallMeNote)
{
    const int f = GetSystemMetrics(SM_CXFRAME);
    CCallNotificationDlg* call = OpenCall(9);
    CAnimGifCntrl* bar = call->RingingBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(f + (469 - 338) / 2, f + 110, 338, 28));
    ASSERT_EQ(bar->Animation().GetFrameCount(), 6u);
    const int ring = bar->Animation().GetCurrentFrame();
    Advance(bar->m_nFrameDelay);
    EXPECT_EQ(bar->Animation().GetCurrentFrame(), (ring + 1) % 6);
    const int shownRing = bar->Animation().GetCurrentFrame();
    EXPECT_TRUE(Near(call->grab().toImage().pixel(f + 469 / 2, f + 124), FrameColour(6878, shownRing)));
    call->DestroyWindow();

    CCallNotificationDlg* note = OpenCall(15);
    EXPECT_EQ(note->RingingBar(), nullptr);
    const CAnimImage& anim = note->CallMeAnimation();
    ASSERT_EQ(anim.GetFrameCount(), 8u);
    const QPoint at(f + 7 + 50, f + 39 + 45);
    for (int frame : {0, 1, 2}) {
        EXPECT_EQ(anim.GetCurrentFrame(), frame);
        EXPECT_TRUE(Near(note->grab().toImage().pixel(at), FrameColour(6953, frame))) << frame;
        Advance(100);
    }
    note->DestroyWindow();
}

namespace {
// The message box's answers: a button, or the pop-up closed while the box runs.
struct ScriptedBoxes : IDialogHost {
    void ShowProxyAuth() override {}
    int RunProxyAuth(CProxyAuthDlg&) override { return IDCANCEL; }
    bool PumpUntil(const std::function<bool()>&) override { return true; }
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        captions.push_back(box.GetCaption());
        defaults.push_back(box.m_nDefaultButton);
        if (!closeMeanwhile)
            return answer;
        int ended = -1;
        box.SetEndHandler([&](int r) { ended = r; });
        closeMeanwhile->SendMessage(WM_CLOSE);
        box.SetEndHandler({});
        return ended;
    }
    int answer = IDYES;
    win::ui::Window* closeMeanwhile = nullptr;
    std::vector<std::u16string> captions;
    std::vector<int> defaults;
};
} // namespace

TEST_F(PopDlgTest, AcceptingWhileTheVideoMessageWindowIsBusyAsksFirst)
{
    ScriptedBoxes boxes;
    SetDialogHost(&boxes);
    struct Case {
        bool busy;
        int answer;
        bool closeMeanwhile;
        POINT at;
        int result;
        size_t asked;
    } cases[] = {
        {false, IDYES, false, {125, 70}, 1, 0}, {true, IDYES, false, {125, 70}, 1, 1},
        {true, IDNO, false, {125, 70}, 0, 1},   {true, -1, false, {125, 70}, 0, 1},
        {true, IDYES, true, {125, 70}, -1, 1},  {true, IDYES, false, {205, 70}, 2, 0}, // chat asks nothing
    };
    for (const Case& c : cases) {
        m_host.busy = c.busy;
        m_host.closings.clear();
        boxes.captions.clear();
        boxes.answer = c.answer;
        CPopDlg* dlg = Open(7);
        boxes.closeMeanwhile = c.closeMeanwhile ? dlg : nullptr;
        dlg->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(c.at.x, c.at.y));
        Pump();
        ASSERT_EQ(m_host.closings.size(), 1u);
        EXPECT_EQ(m_host.closings[0].result, c.result) << c.busy << " " << c.answer << " " << c.closeMeanwhile;
        ASSERT_EQ(boxes.captions.size(), c.asked);
        if (c.asked) {
            EXPECT_EQ(boxes.captions[0], u"Velmo video call");
            EXPECT_EQ(boxes.defaults.back(), 2) << "\"No\" is the default";
        }
    }
    SetDialogHost(nullptr);
}

} // namespace pop_dlg_tests
