// The settings window with stub pages: how it opens, shows pages, saves as a whole (at once, after
// the pending web saves or 3000 ms on the virtual clock, never after a failed validation), shows one
// page error until the next Save, follows sign-in, and closes.
#include "settings/tests/SettingsTestSupport.h"

#include <QTest>

#include <algorithm>

using namespace settingstest;

namespace {

bool Has(const std::vector<std::string>& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

std::vector<std::string> Only(const std::vector<std::string>& log, const std::string& op)
{
    std::vector<std::string> out;
    for (const auto& line : log)
        if (line.size() > op.size() && line.compare(line.size() - op.size(), op.size(), op) == 0 &&
            line[line.size() - op.size() - 1] == ' ')
            out.push_back(line);
    return out;
}

} // namespace

TEST_F(SettingsFixture, OpensWithEveryBuildablePageInIdOrderOnPageZero)
{
    skip[3] = true;
    Open();
    // Each page is made and initialised (init, texts, layout, then load) before the next one.
    std::vector<std::string> made;
    for (int id = 0; id < kSettingsPageCount; ++id) {
        if (id == 3)
            continue;
        for (const char* op : {"made", "init", "texts", "layout before init", "load"})
            made.push_back(std::to_string(id) + " " + op);
    }
    const std::vector<std::string> opening(log.begin(), log.begin() + static_cast<long>(made.size()));
    EXPECT_EQ(opening, made);
    EXPECT_EQ(dlg->Pages().size(), 14u);
    EXPECT_EQ(dlg->GetPage(3), nullptr);
    EXPECT_EQ(dlg->GetTree().GetCount(), 21u);
    EXPECT_EQ(dlg->GetCurrentPage(), 0);
    EXPECT_TRUE(Page(0)->isVisible());
    EXPECT_FALSE(Page(1)->isVisible());
    EXPECT_EQ(dlg->GetClientRect().right, CSettingsDlg::kClientWidth);
    EXPECT_EQ(dlg->GetClientRect().bottom, CSettingsDlg::kClientHeight);
    EXPECT_EQ(dlg->GetWindowText(), u"Settings");
    EXPECT_EQ(Text(dlg->GetTree().GetItemText(dlg->GetTree().FindItem(2))), "Text Chat");
    EXPECT_EQ(Text(Page(2)->GetTitle()), "Text chat");
    // The page sits right of the tree, down to the band; Cancel 10 pixels from the right edge.
    const QRect page = Page(0)->geometry(), tree = dlg->GetTree().geometry();
    EXPECT_EQ(page.left() - tree.left(), CSettingsDlg::kPageLeft);
    EXPECT_EQ(tree.width(), CSettingsDlg::kTreeWidth);
    EXPECT_EQ(page.bottom(), tree.bottom());
    EXPECT_EQ(dlg->width() - dlg->NonClientInsets().right() - dlg->GetCancelButton().geometry().right() - 1, 10);
    EXPECT_EQ(dlg->GetCancelButton().geometry().left() - dlg->GetSaveButton().geometry().right() - 1, 10);

    // A page that could not be built shows nothing: no current page.
    dlg->SelectPage(3);
    EXPECT_EQ(dlg->GetCurrentPage(), -1);
    EXPECT_FALSE(Page(0)->isVisible());
    dlg->SelectPage(4);
    EXPECT_EQ(dlg->GetCurrentPage(), 4);
    EXPECT_TRUE(Page(4)->isVisible());
    // Unknown ids and groups select nothing.
    dlg->SelectPage(99);
    dlg->SelectPage(4098);
    EXPECT_EQ(dlg->GetCurrentPage(), 4);
}

TEST_F(SettingsFixture, SaveWithNothingModifiedClosesAtOnce)
{
    Open();
    dlg->SelectPage(2);
    TakeLog();
    dlg->SendMessage(WM_COMMAND, CSettingsDlg::IDC_SAVE, 0);
    // The current page is asked first; nothing is validated or written.
    const std::vector<std::string> asked{"2 canleave", "2 update"};
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 2), asked);
    EXPECT_TRUE(Only(log, "validate").empty());
    EXPECT_TRUE(Only(log, "save").empty());
    EXPECT_FALSE(loop.Armed(CSettingsDlg::IDT_SAVE_WAIT));
    Drain();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(loop.fired[CSettingsDlg::IDT_SAVE_WAIT], 0);
    EXPECT_EQ(observer.closingModule, 7);
}

TEST_F(SettingsFixture, SaveValidatesEveryModifiedPageThenWritesThemInIdOrder)
{
    for (int id : {9, 1, 12})
        scripts[static_cast<size_t>(id)].modified = true;
    Open();
    for (int id : {9, 12})
        Page(id)->MarkModified();
    dlg->SelectPage(1);
    TakeLog();
    dlg->SendMessage(WM_COMMAND, CSettingsDlg::IDC_SAVE, 0);
    const std::vector<std::string> expected{"1 canleave", "1 update", "1 validate", "9 validate", "12 validate",
                                            "1 save", "9 save", "12 save"};
    EXPECT_EQ(log, expected);
    Drain();
    EXPECT_TRUE(Closed());
}

TEST_F(SettingsFixture, FailingValidationWritesNoPageAndKeepsTheWindowOpen)
{
    scripts[1].modified = scripts[5].modified = true;
    scripts[5].invalid = true;
    Open();
    Page(5)->MarkModified();
    dlg->SelectPage(1);
    TakeLog();
    dlg->SendMessage(WM_COMMAND, CSettingsDlg::IDC_SAVE, 0);
    EXPECT_TRUE(Only(log, "save").empty());
    EXPECT_TRUE(Has(log, "5 validate"));
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_TRUE(dlg->GetSaveButton().isEnabled());
    Drain();
    ASSERT_FALSE(Closed());
    // The page's refusal is shown once, in the window's box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
    EXPECT_EQ(Text(boxes.boxes[0].caption), "Settings");
    EXPECT_EQ(Text(boxes.boxes[0].text), "This page is not valid");
    EXPECT_TRUE(dlg->GetSaveButton().isEnabled());
}

TEST_F(SettingsFixture, PendingWebSaveKeepsTheWindowUntilItsReplyOrTheTimeLimit)
{
    struct Case {
        const char* name;
        bool replyFails;
        bool waitForTimer;
        bool closes;
    };
    for (const Case& c : {Case{"reply", false, false, true}, Case{"time limit", false, true, true},
                          Case{"failed reply", true, true, false}}) {
        SCOPED_TRACE(c.name);
        scripts = {};
        scripts[4].modified = scripts[4].webSave = scripts[8].modified = scripts[8].webSave = true;
        Open();
        Page(4)->MarkModified();
        Page(8)->MarkModified();
        dlg->SendMessage(WM_COMMAND, CSettingsDlg::IDC_SAVE, 0);
        EXPECT_EQ(dlg->m_nPendingSaves, 2);
        EXPECT_TRUE(dlg->isEnabled());
        EXPECT_FALSE(dlg->GetSaveButton().isEnabled());
        loop.Advance(CSettingsDlg::kSaveWaitMs - 1);
        Drain();
        ASSERT_FALSE(Closed());
        dlg->EndPageSave(c.replyFails);
        Drain();
        ASSERT_FALSE(Closed());
        if (!c.waitForTimer) {
            dlg->EndPageSave(false);
            EXPECT_FALSE(loop.Armed(CSettingsDlg::IDT_SAVE_WAIT));
        } else {
            loop.Advance(1);
        }
        Drain();
        EXPECT_EQ(Closed(), c.closes);
        if (!Closed()) {
            // The failed reply keeps the window: the time limit has passed and nothing else closes it.
            EXPECT_FALSE(loop.Armed(CSettingsDlg::IDT_SAVE_WAIT));
            dlg->DestroyWindow();
            Drain();
        }
        ASSERT_TRUE(Closed());
    }
}

TEST_F(SettingsFixture, RefusedPageChangeKeepsThePageAndShowsOneBoxUntilTheNextSave)
{
    Open();
    dlg->SelectPage(1);
    scripts[1].refuseLeave = true;
    auto& tree = dlg->GetTree();
    win::ui::HTREEITEM general = tree.GetCurrentGroup();
    // Another page of the group, then another group: the tree keeps page 1 and its group each time.
    dlg->SelectPage(3);
    tree.SelectItem(tree.FindItem(4099));
    Drain();
    EXPECT_EQ(dlg->GetCurrentPage(), 1);
    EXPECT_EQ(tree.GetSelectedItem(), tree.FindItem(1));
    EXPECT_EQ(tree.GetCurrentGroup(), general);
    EXPECT_TRUE(tree.GetItemState(general, win::ui::TVIS_EXPANDED) != 0);
    EXPECT_EQ(tree.GetItemState(tree.FindItem(4099), win::ui::TVIS_EXPANDED), 0u);
    // Both refusals were reported; only the first shows a box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(Text(boxes.boxes[0].text), "You cannot leave this page");
    // Save clears the guard: its own refusal shows again, and nothing is saved.
    TakeLog();
    dlg->SendMessage(WM_COMMAND, CSettingsDlg::IDC_SAVE, 0);
    Drain();
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(Only(log, "save").empty());
    EXPECT_FALSE(Closed());
    // Once the page lets go, the change goes through.
    scripts[1].refuseLeave = false;
    dlg->SelectPage(3);
    EXPECT_EQ(dlg->GetCurrentPage(), 3);
}

TEST_F(SettingsFixture, SignInStateReachesEveryPageAndTheTwoDrivenPages)
{
    skip[11] = true;
    Open();
    TakeLog();
    dlg->SetSignedIn(true);
    EXPECT_TRUE(dlg->IsSignedIn());
    EXPECT_EQ(Only(log, "signedin").size(), 14u);
    TakeLog();
    dlg->SetSignedIn(false);
    EXPECT_EQ(Only(log, "signedout").size(), 14u);
    TakeLog();
    dlg->OnBlockedUsersChanged();
    dlg->ForwardToVideoCallPage(true, false);
    EXPECT_EQ(log, (std::vector<std::string>{"6 reload blocked", "7 privacy 10"}));
}

TEST_F(SettingsFixture, CancelAndEscapeCloseWithoutSavingPagesFirstThenTheClosingEvent)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "cancel");
        scripts = {};
        scripts[0].modified = true;
        Open();
        Page(0)->MarkModified();
        observer.onClosing = [this] { log.push_back("closing"); };
        TakeLog();
        if (escape)
            QTest::keyClick(Page(0), Qt::Key_Escape);
        else
            QTest::mouseClick(&dlg->GetCancelButton(), Qt::LeftButton, {}, QPoint(5, 5));
        Drain();
        ASSERT_TRUE(Closed());
        EXPECT_TRUE(Only(log, "save").empty());
        // Every page is gone before the main window hears of the closing.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "closing");
        EXPECT_EQ(Only(log, "deleted").size(), 15u);
        EXPECT_EQ(observer.closingModule, 7);
        observer.onClosing = nullptr;
    }
}

TEST_F(SettingsFixture, SaveButtonClickRunsTheSave)
{
    Open();
    QTest::mouseClick(&dlg->GetSaveButton(), Qt::LeftButton, {}, QPoint(5, 5));
    Drain();
    EXPECT_TRUE(Closed());
}

TEST_F(SettingsFixture, PagesDrawTheCommonFrameWithIconAndTitle)
{
    Open();
    const QImage page = Page(0)->grab().toImage();
    // The page colour above the framed box, its outline from 47 pixels down, white inside, the page
    // colour again in the last 14 pixels.
    EXPECT_EQ(Rgb(page, 100, 2), 0xF7F8F9u);
    EXPECT_EQ(Rgb(page, 100, CSettingsPageBase::kFrameTop), 0x9CAAB9u);
    EXPECT_EQ(Rgb(page, 0, CSettingsPageBase::kFrameTop + 10), 0x9CAAB9u);
    EXPECT_EQ(Rgb(page, 100, CSettingsPageBase::kFrameTop + 10), 0xFFFFFFu);
    EXPECT_EQ(Rgb(page, page.width() - 5, 200), 0xF7F8F9u);
    EXPECT_EQ(Rgb(page, 100, page.height() - 5), 0xF7F8F9u);
    // The title icon at 14 pixels from the left, the title in 0x444B57 right of it.
    EXPECT_NE(Rgb(page, 14 + 24, 24), 0xF7F8F9u);
    EXPECT_EQ(Rgb(page, 10, 24), 0xF7F8F9u);
    bool title = false;
    for (int x = 14 + 48 + 1; x < 200 && !title; ++x)
        for (int y = 0; y < 38 && !title; ++y)
            title = Rgb(page, x, y) == 0x444B57u;
    EXPECT_TRUE(title);
}
