#include "platform/threads/MsgQueue.h"
#include "platform/win/OsVersion.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct RecordingStatistics : IStatisticsTarget {
    std::vector<std::pair<DWORD, DWORD>> values;
    std::vector<std::pair<DWORD, std::u16string>> texts;
    void Set(DWORD id, DWORD value) override { values.emplace_back(id, value); }
    void SetText(DWORD id, const std::u16string& text) override { texts.emplace_back(id, text); }
};

TEST(PostStatistic, OtherThreadsPostAndTheApplicationThreadApplies)
{
    MSG probe;
    PeekMessageW(&probe, nullptr, 0, 0, 0); // this thread gets its queue
    PostStatistic(1, 1); // no statistics object: nothing
    RecordingStatistics stats;
    SetStatisticsTarget(GetCurrentThreadId(), &stats);
    PostStatistic(7, 70); // on the application thread: at once
    ASSERT_EQ(stats.values.size(), 1u);

    std::thread other([] {
        PostStatistic(8, 80);
        PostStatisticText(9, u"text from a worker");
        PostStatistic(10, 100);
    });
    other.join();
    EXPECT_EQ(stats.values.size(), 1u) << "nothing applied before the drain";
    DrainPendingStatistics();
    EXPECT_EQ(stats.values, (std::vector<std::pair<DWORD, DWORD>>{{7, 70}, {8, 80}, {10, 100}}));
    ASSERT_EQ(stats.texts.size(), 1u);
    EXPECT_EQ(stats.texts[0].second, u"text from a worker");

    // A text posted and still queued when the statistics go is freed by the drain (LeakSanitizer).
    std::thread late([] { PostStatisticText(11, u"late"); });
    late.join();
    SetStatisticsTarget(GetCurrentThreadId(), nullptr);
    DrainPendingStatistics();
    EXPECT_EQ(stats.texts.size(), 1u);
    SetStatisticsTarget(0, nullptr);
}

TEST(GetOSVersion, NamesTheDistributionAndTheKernel)
{
    EXPECT_EQ(win::OsReleasePrettyName("NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(win::OsReleasePrettyName("PRETTY_NAME='a \\'b\\''"), "a 'b'");
    EXPECT_EQ(win::OsReleasePrettyName("PRETTY_NAME=plain"), "plain");
    EXPECT_EQ(win::OsReleasePrettyName("NAME=x"), "");
    EXPECT_EQ(win::OsReleasePrettyName("PRETTY_NAME=\"unterminated"), "unterminated");
    const std::u16string& text = GetOSVersion();
    EXPECT_NE(text.find(u", kernel "), std::u16string::npos);
    EXPECT_EQ(&text, &GetOSVersion()) << "read once";
}

TEST(ProxyAuthDlg, ASecondPromptWaitsForTheOneOnScreenAndSharesItsAnswer)
{
    for (int firstButton : {IDOK, IDCANCEL}) {
        velmo_test::ScriptedDialogHost host;
        int second = 0;
        CProxyAuthDlg secondDlg;
        host.prompts.push_back({firstButton, u"alice", u"secret", [&] { second = secondDlg.Run(); }});
        CProxyAuthDlg first;
        EXPECT_EQ(first.Run(), firstButton);
        EXPECT_EQ(host.promptsShown, 1) << "one prompt on screen for two askers";
        EXPECT_EQ(second, firstButton == IDOK ? kProxyAuthOtherOk : IDCANCEL);
        EXPECT_EQ(first.GetUser(), firstButton == IDOK ? u"alice" : u"");
        EXPECT_EQ(first.GetPassword(), firstButton == IDOK ? u"secret" : u"");
    }
    // After the prompt closed, a new run shows its own.
    velmo_test::ScriptedDialogHost host;
    host.prompts.push_back({IDOK, u"bob", u"pw", {}});
    CProxyAuthDlg next;
    EXPECT_EQ(next.Run(), IDOK);
    EXPECT_EQ(next.GetUser(), u"bob");
    EXPECT_EQ(host.promptsShown, 1);
}

TEST(ProxyAuthDlg, WithoutADialogHostItCancels)
{
    CProxyAuthDlg dlg;
    EXPECT_EQ(dlg.Run(), IDCANCEL);
    CMessageBoxDlg box(nullptr, kMsgBoxOk, u"c", u"t", true);
    EXPECT_EQ(box.DoModal(), IDCANCEL);
}

TEST(MessageBoxDlg, ShowsThroughTheHostAndAnswersItsButton)
{
    velmo_test::ScriptedDialogHost host;
    host.boxAnswer = IDYES;
    CMessageBoxDlg box(nullptr, kMsgBoxYesNo, u"Caption", u"Text", true);
    EXPECT_EQ(box.DoModal(), IDYES);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].kind, kMsgBoxYesNo);
    EXPECT_TRUE(host.boxes[0].tall);
    EXPECT_EQ(host.boxes[0].caption, u"Caption");
}

TEST(MessageBoxDlg, KindsGiveTheirDefaultButtonAndResults)
{
    struct Row {
        int kind, shown, defaultButton, button1, button2, button3, cancel;
    };
    const Row rows[] = {
        {kMsgBoxYesNoKind, 0, 1, IDYES, IDNO, IDCANCEL, IDNO},
        {kMsgBoxYesNo, 0, 1, IDYES, IDNO, IDCANCEL, IDNO},
        {kMsgBoxOkCancel, 1, 2, IDOK, IDCANCEL, IDCANCEL, IDCANCEL},
        {kMsgBoxYesNoCancel, 2, 1, IDYES, IDNO, IDCANCEL, IDCANCEL},
        {kMsgBoxOk, 3, 1, IDOK, IDCANCEL, IDCANCEL, IDCANCEL},
        {9, 3, 1, IDOK, IDCANCEL, IDCANCEL, IDCANCEL},
    };
    for (const Row& row : rows) {
        CMessageBoxDlg box(nullptr, row.kind, u"c", u"t", false);
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(box.GetShownKind(), row.shown);
        EXPECT_EQ(box.m_nDefaultButton, row.defaultButton);
        EXPECT_EQ(box.ButtonResult(1), row.button1);
        EXPECT_EQ(box.ButtonResult(2), row.button2);
        EXPECT_EQ(box.ButtonResult(3), row.button3);
        EXPECT_EQ(box.CancelResult(), row.cancel);
    }
}

TEST(MessageBoxDlg, TheFirstExtraWinsAndTheCheckStateCountsOnlyForAShownCheckBox)
{
    CMessageBoxDlg footnoteFirst(nullptr, kMsgBoxOk, u"c", u"t", false);
    footnoteFirst.SetFootnote(u"");
    footnoteFirst.SetHelpLink(u"Learn more...", 81);
    EXPECT_TRUE(footnoteFirst.GetFootnote().empty());
    EXPECT_TRUE(footnoteFirst.HasFootnoteIcon()) << "an empty footnote still uses up the extra";
    EXPECT_TRUE(footnoteFirst.GetLinkText().empty());
    EXPECT_EQ(footnoteFirst.GetHelpTopic(), 0);

    CMessageBoxDlg linkFirst(nullptr, kMsgBoxOk, u"c", u"t", false);
    linkFirst.SetHelpLink(u"Learn more...", 48);
    linkFirst.SetFootnote(u"note");
    linkFirst.SetHelpLink(u"Other", 3);
    EXPECT_EQ(linkFirst.GetLinkText(), u"Learn more...");
    EXPECT_EQ(linkFirst.GetHelpTopic(), 48);
    EXPECT_TRUE(linkFirst.GetFootnote().empty());
    EXPECT_FALSE(linkFirst.HasFootnoteIcon());

    velmo_test::ScriptedDialogHost host;
    for (bool shown : {false, true}) {
        for (int state = 0; state <= 6; ++state) {
            CMessageBoxDlg box(nullptr, kMsgBoxOk, u"c", u"t", false);
            box.m_bCheckBox = shown;
            box.m_strCheckBox = u"Do not ask again";
            host.boxCheckState = state;
            box.DoModal();
            EXPECT_EQ(box.IsChecked(), shown && state >= 2 && state <= 5) << shown << " " << state;
        }
    }
    EXPECT_EQ(host.boxes.back().checkLabel, u"Do not ask again");
}

TEST(MessageBoxDlg, EndDialogEndsOnlyABoxOnScreen)
{
    CMessageBoxDlg box(nullptr, kMsgBoxOk, u"c", u"t", false);
    box.EndDialog(IDOK);
    EXPECT_FALSE(box.IsShown());
    std::vector<int> ended;
    box.SetEndHandler([&](int result) { ended.push_back(result); });
    EXPECT_TRUE(box.IsShown());
    box.EndDialog(IDCANCEL);
    box.SetEndHandler({});
    box.EndDialog(IDOK);
    EXPECT_EQ(ended, std::vector<int>{IDCANCEL});
}

TEST(MainDlgHost, TheScriptedHostAnswersTheSeamsAndNoHostAnswersNothing)
{
    EXPECT_EQ(GetMainDlgHost(), nullptr);
    velmo_test::ScopedMainDlgHost host;
    EXPECT_EQ(GetMainDlgHost(), &host);
    EXPECT_FALSE(host.PostToMainDlg(kMainDlgMsgBillingTick, 1, 2)) << "no main window";
    host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
    EXPECT_TRUE(GetMainDlgHost()->PostToMainDlg(kMainDlgMsgBillingTick, 60, 1250));
    ChatStartRecord chat{u"chat-1", 0, 1, 0};
    GetMainDlgHost()->ShowModule(MODULE_CHAT, nullptr, u"Minimized", &chat, 0, u"", 0);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].chatStart.chatId, u"chat-1");
    EXPECT_EQ(host.shown[0].chatStart.rightToLeft, 1);
}

} // namespace
