// The in-call dial pad over a real call manager whose media-session client keeps the tones it is asked
// to play: who is addressed with one or several telephone participants, what a key and the keyboard
// send, what the owner hears when the pad is collapsed, expanded or closed, and how it paints.
#include "guidlgs/DialerExtDlg.h"

#include "avsctrl/AvsSessionClient.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "model/GUIUsers.h"
#include "platform/ui/KeyState.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"
#include "testing/WaitLimit.h"
#include "testing/XClientWindow.h"
#include "testing/XvfbServer.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include <cstdlib>
#include <utility>
#include <vector>

namespace dialer_ext_dlg_tests {

namespace {

using Tone = std::pair<DWORD, std::u16string>;

// The media-session client: the relay link is the outside world, so the tones stop here.
class ToneClient : public CAvsClientImpl {
public:
    void PlayDtmf(DWORD remoteId, const std::u16string& digits) override { tones.push_back({remoteId, digits}); }
    std::vector<Tone> tones;
};

// The call window's place: it keeps the pad's messages.
class Owner : public win::ui::Window {
public:
    Owner() { resize(400, 300); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == CDialerExtDlg::kClosedMessage || message == CDialerExtDlg::kResizeMessage)
            heard.push_back(message);
        return Window::WindowProc(message, wParam, lParam);
    }
    std::vector<UINT> heard;
};

class DialPad : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitContactModel();
        host.userById = [](const std::u16string& id) {
            int created = 0;
            return GetOrCreateUser(id, created, true).Detach();
        };
        SetMainDlgHost(&host);
        CQOCMgr::Options qoc;
        qoc.startControlThread = false;
        auto owned = std::make_unique<ToneClient>();
        client = owned.get();
        mgr = std::make_unique<CVideoCallMgr>(std::move(owned), std::move(qoc));
        ASSERT_TRUE(pad.Create(&owner));
        owner.show();
        pad.setGeometry(10, 10, CDialerExtDlg::kWidth, CDialerExtDlg::kExpandedHeight);
        pad.Show();
    }
    void TearDown() override
    {
        pad.Destroy();
        mgr.reset();
        SetMainDlgHost(nullptr);
        GetUserDirectory().RemoveAll();
    }
    // A participant whose media client is up; `phone`: a telephone leg.
    CObjPtr<CVCUser> Party(const std::u16string& id, DWORD remoteId, bool phone, const std::u16string& name)
    {
        CObjPtr<CVCUser> user = mgr->GetCVCUser(id, true);
        user->SetRemoteId(remoteId);
        user->m_bClientUp = 1;
        user->m_Status.SetByte(CVCUserStatus::kTelephone, phone ? 1 : 0);
        int created = 0;
        GetOrCreateUser(id, created, true)->m_sRosterName = name;
        return user;
    }
    void Press(int index)
    {
        pad.GetKey(index)->SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(4, 4));
        pad.GetKey(index)->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    }
    void Choose(int index)
    {
        pad.GetCombo().SetCurSel(index);
        pad.SendMessage(WM_COMBO_CLOSEUP, 0, 0);
    }
    QRgb Pixel(int x, int y) { return pad.grab().toImage().pixel(x, y) & 0xFFFFFF; }
    static QRgb Rgb(COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF) & 0xFFFFFF; }

    skintest::GuiLoopScope loop;
    velmo_test::ScriptedMainDlgHost host;
    ToneClient* client = nullptr;
    std::unique_ptr<CVideoCallMgr> mgr;
    Owner owner;
    CDialerExtDlg pad;
};

} // namespace

TEST_F(DialPad, OneTelephonePartyIsShownWithoutAComboAndHearsTheKeys)
{
    const CObjPtr<CVCUser> video = Party(u"bob@velmo.com/pc", 7, false, u"Bob");
    const CObjPtr<CVCUser> phone = Party(u"+15550100", 21, true, u"Front desk");
    pad.SetUser({video, phone}, -1);

    EXPECT_FALSE(pad.GetCombo().isVisible());
    ASSERT_EQ(pad.GetShownContacts().size(), 1u) << "only the telephone participant";
    EXPECT_EQ(pad.GetShownContacts()[0]->GetGuiName(), u"Front desk");
    EXPECT_EQ(pad.GetRemoteId(), 21u);

    for (int index : {1, 11, 10, 0})
        Press(index);
    EXPECT_EQ(client->tones, (std::vector<Tone>{{21, u"1"}, {21, u"#"}, {21, u"*"}, {21, u"0"}}));
    EXPECT_EQ(pad.GetDigits(), u"1#*0");

    // The participant box stands where the combo would; the number display and the caption around it.
    EXPECT_EQ(Pixel(128, 33), Rgb(0x1F1F1F)) << "participant box";
    EXPECT_EQ(Pixel(5, 33), Rgb(0x4E4E4E)) << "its frame";
    EXPECT_EQ(Pixel(130, 50), Rgb(0x333333)) << "number display";
    EXPECT_EQ(Pixel(0, 100), Rgb(0x999999)) << "the pad's frame";
    EXPECT_EQ(Pixel(70, 21), 0u) << "black between the strips";
}

TEST_F(DialPad, SeveralPartiesAreChosenInTheComboAndSwitchingEmptiesTheDigits)
{
    const std::vector<CObjPtr<CVCUser>> parties = {Party(u"+15550101", 11, true, u"One"),
                                                   Party(u"+15550102", 12, true, u"Two"),
                                                   Party(u"+15550103", 13, true, u"Three")};
    const struct {
        int32_t chosen;
        int selection;
        DWORD firstTo;
    } cases[] = {
        {12, 1, 12}, // the addressed participant is selected
        {-1, 2, 13}, // none: the last one, chosen at the first key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        client->tones.clear();
        pad.SetUser(parties, c.chosen);
        EXPECT_TRUE(pad.GetCombo().isVisible());
        ASSERT_EQ(pad.GetCombo().GetCount(), 3);
        EXPECT_EQ(pad.GetCombo().GetCurSel(), c.selection);
        EXPECT_TRUE(pad.GetDigits().empty());
        Press(4);
        EXPECT_EQ(client->tones, (std::vector<Tone>{{c.firstTo, u"4"}}));
    }

    pad.SetUser(parties, 12);
    Press(9);
    Choose(1);
    EXPECT_EQ(pad.GetDigits(), u"9") << "the same participant again keeps the digits";
    Choose(0);
    EXPECT_TRUE(pad.GetDigits().empty()) << "another participant starts afresh";
    EXPECT_EQ(pad.GetRemoteId(), 11u);
    client->tones.clear();
    Press(2);
    EXPECT_EQ(client->tones, (std::vector<Tone>{{11, u"2"}}));
}

TEST_F(DialPad, WithoutATelephonePartyNothingIsSentButTheDigitShows)
{
    pad.SetUser({Party(u"bob@velmo.com/pc", 7, false, u"Bob")}, 7);
    EXPECT_EQ(pad.GetRemoteId(), 0u);
    Press(3);
    EXPECT_TRUE(client->tones.empty());
    EXPECT_EQ(pad.GetDigits(), u"3");
}

TEST_F(DialPad, TheKeyboardSendsDigitsTheShiftedThreeAndEightAndNothingElse)
{
    pad.SetUser({Party(u"+15550100", 21, true, u"Desk")}, 21);
    const struct {
        WPARAM key;
        bool shift;
        const char16_t* sends; // null: nothing
    } cases[] = {
        {'5', false, u"5"},  {0x65, false, u"5"}, // the main row and the numeric pad
        {0x60, false, u"0"}, {'3', true, u"#"},  {'8', true, u"*"}, {'5', true, nullptr},
        {0x6A, false, nullptr}, // the numeric pad's multiply key
        {'A', false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        client->tones.clear();
        win::ui::NoteKeyModifiers(c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        pad.OnKeyDown(c.key);
        if (c.sends)
            EXPECT_EQ(client->tones, (std::vector<Tone>{{21, c.sends}}));
        else
            EXPECT_TRUE(client->tones.empty());
    }
    win::ui::NoteKeyModifiers(Qt::NoModifier);

    // A key press that reaches the pad is its own and goes no further.
    client->tones.clear();
    QKeyEvent seven(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    QApplication::sendEvent(&pad, &seven);
    EXPECT_TRUE(seven.isAccepted());
    EXPECT_EQ(client->tones, (std::vector<Tone>{{21, u"7"}}));

    pad.Hide();
    client->tones.clear();
    pad.OnKeyDown('1');
    EXPECT_TRUE(client->tones.empty()) << "a hidden pad takes no keys";
}

TEST_F(DialPad, CollapseExpandAndCloseTellTheOwner)
{
    pad.SetUser({Party(u"+15550100", 21, true, u"Desk")}, 21);
    Press(6);
    pad.GetCollapseButton().SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(4, 4));
    pad.GetCollapseButton().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    EXPECT_TRUE(pad.IsCompact());
    EXPECT_TRUE(pad.GetExpandButton().isVisibleTo(&pad));
    EXPECT_FALSE(pad.GetCollapseButton().isVisibleTo(&pad));
    QApplication::processEvents();
    EXPECT_EQ(owner.heard, (std::vector<UINT>{CDialerExtDlg::kResizeMessage})) << "posted";

    pad.GetExpandButton().SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(4, 4));
    pad.GetExpandButton().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    EXPECT_FALSE(pad.IsCompact());
    EXPECT_EQ(pad.GetDigits(), u"6") << "the digits outlive the collapse";
    QApplication::processEvents();

    owner.heard.clear();
    pad.GetCloseButton().SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(4, 4));
    pad.GetCloseButton().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    EXPECT_FALSE(pad.IsVisible());
    EXPECT_EQ(owner.heard, (std::vector<UINT>{CDialerExtDlg::kClosedMessage})) << "sent at once";
}

// ---- On X11: the keys by their position -----------------------------------------------------------------

namespace {

bool NumLockOn()
{
    const testsupport::ToolRun q = testsupport::RunTool({"xset", "q"});
    const size_t at = q.out.find("Num Lock:");
    const size_t value = at == std::string::npos ? at : q.out.find_first_not_of(' ', at + 9);
    return value != std::string::npos && q.out.compare(value, 2, "on") == 0;
}

} // namespace

// Runs only as the child of the test below, on the X11 platform of its Xvfb.
TEST_F(DialPad, DISABLED_KeysOnX11Child)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    pad.SetUser({Party(u"+15550100", 21, true, u"Desk")}, 21);
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, testsupport::kWaitLimitMs));
    pad.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pad.hasFocus(); }, testsupport::kWaitLimitMs));
    testsupport::XClientWindow keyboard;
    ASSERT_TRUE(keyboard.Open(std::getenv("DISPLAY")));
    const auto tone = [&](size_t count) {
        return QTest::qWaitFor([&] { return client->tones.size() >= count; }, testsupport::kWaitLimitMs);
    };
    for (const char* layout : {"us", "de"}) {
        SCOPED_TRACE(layout);
        ASSERT_EQ(testsupport::RunTool({"setxkbmap", "-layout", layout}).status, 0);
        QTest::qWait(0);
        if (!NumLockOn())
            keyboard.Key("Num_Lock");
        ASSERT_TRUE(QTest::qWaitFor(NumLockOn, testsupport::kWaitLimitMs));
        client->tones.clear();
        testsupport::RunTool({"xdotool", "key", "shift+3"});
        ASSERT_TRUE(tone(1));
        testsupport::RunTool({"xdotool", "key", "shift+8"});
        ASSERT_TRUE(tone(2));
        keyboard.Key("KP_5");
        ASSERT_TRUE(tone(3));
        // The multiply key sends nothing: the next tone is the 5 pressed after it.
        keyboard.Key("KP_Multiply");
        keyboard.Key("KP_5");
        ASSERT_TRUE(tone(4));
        EXPECT_EQ(client->tones, (std::vector<Tone>{{21, u"#"}, {21, u"*"}, {21, u"5"}, {21, u"5"}}));
    }
}

TEST(DialPadOnX11, ShiftThreeAndEightAndTheKeypadWorkOnTheUsAndGermanLayouts)
{
    testsupport::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.Start("800x600x24", &error)) << error;
    const testsupport::ToolRun child = testsupport::RunTestOnX11("DialPad.DISABLED_KeysOnX11Child");
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

} // namespace dialer_ext_dlg_tests
