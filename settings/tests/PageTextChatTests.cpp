// The text chat page in the settings window over real stores: what it shows and saves signed in and
// signed out, when it tells the chat windows, and the clear-history flow with the scripted box up to
// the main window's message that the history is gone.
#include "im/ChatHistoryMgr.h"
#include "platform/threads/MsgQueue.h"
#include "runtime/SettingsReg.h"
#include "settings/PageTextChat.h"
#include "settings/tests/PageTestSupport.h"

using namespace settingstest;

namespace {

class TextChatPage : public PageFixture, public ::testing::WithParamInterface<Store> {
protected:
    static void StoreGeneral(int32_t emoticons, int32_t history)
    {
        auto general = StoredGroup<CSettingsReg::CGeneral>();
        general.ShowEmoticons = emoticons;
        general.SaveChatHistory = history;
        ASSERT_TRUE(general.Save());
    }
    static CSettingsReg::CGeneral Stored() { return StoredGroup<CSettingsReg::CGeneral>(); }
    // Opens the window as the main window does, told the sign-in state, on this page.
    CPageTextChat* OpenSigned(bool signedIn)
    {
        Open();
        dlg->SetSignedIn(signedIn);
        // What other pages ask the main window on sign-in is not this page's.
        TakeEvents();
        dlg->SelectPage(2);
        return Page<CPageTextChat>(2);
    }
    static bool Checked(win::ui::CheckBox& box) { return box.GetCheck() == BST_CHECKED; }
};

// The main window's side of the deletion: which page asked for it.
struct RemovalObserver : CObserver {
    std::vector<HWND> pages;
    void OnNotify(CEvtBase* event) override
    {
        if (auto* e = dynamic_cast<CEvSU_RemoveChatHistory*>(event))
            pages.push_back(e->m_hPage);
        CObserver::OnNotify(event);
    }
};

} // namespace

TEST_P(TextChatPage, SignedOutItSavesTheEmoticonsAndLeavesTheHistoryChoice)
{
    UseStore(GetParam());
    StoreGeneral(1, 1);
    CPageTextChat* page = OpenSigned(false);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Checked(page->EmoticonsBox()));
    EXPECT_FALSE(Checked(page->HistoryBox()));
    EXPECT_FALSE(page->HistoryBox().isEnabled());
    EXPECT_FALSE(page->ClearButton().isEnabled());
    Click(page->EmoticonsBox());
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_EQ(SettingEvents(), std::vector<WORD>{EvtId::CEvSU_ShowEmoticons});
    EXPECT_EQ(SettingPayloads(), std::vector<std::string>{"hide"});
    EXPECT_EQ(Stored().ShowEmoticons, 0);
    EXPECT_EQ(Stored().SaveChatHistory, 1);
}

TEST_P(TextChatPage, SignedInTheHistoryChoiceSavesWithoutTellingTheChatWindows)
{
    UseStore(GetParam());
    StoreGeneral(0, 1);
    CPageTextChat* page = OpenSigned(true);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(Checked(page->EmoticonsBox()));
    EXPECT_TRUE(Checked(page->HistoryBox()));
    EXPECT_TRUE(page->HistoryBox().isEnabled());
    EXPECT_TRUE(page->ClearButton().isEnabled());
    Click(page->HistoryBox());
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_TRUE(SettingEvents().empty());
    EXPECT_EQ(Stored().SaveChatHistory, 0);
    EXPECT_EQ(Stored().ShowEmoticons, 0);

    // Read back; signing out while the window is open takes the choice away from the page.
    page = OpenSigned(true);
    EXPECT_FALSE(Checked(page->HistoryBox()));
    Click(page->HistoryBox());
    dlg->SetSignedIn(false);
    EXPECT_FALSE(Checked(page->HistoryBox()));
    EXPECT_FALSE(page->HistoryBox().isEnabled());
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_EQ(Stored().SaveChatHistory, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, TextChatPage, ::testing::Values(Store::Registry, Store::Ini), StoreName);

TEST_F(PageFixture, ClearHistoryAsksThenWaitsForTheDeletionToEnd)
{
    Open();
    RemovalObserver removal;
    dlg->Attach(&removal);
    dlg->SetSignedIn(true);
    TakeEvents();
    dlg->SelectPage(2);
    auto* page = Page<CPageTextChat>(2);
    ASSERT_NE(page, nullptr);
    CBtnEx& clear = page->ClearButton();
    // No: nothing is deleted.
    boxes.boxAnswer = IDNO;
    Click(clear);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const auto& box = boxes.boxes[0];
    EXPECT_EQ(box.kind, kMsgBoxYesNoKind);
    EXPECT_EQ(box.parent, page->GetSafeHwnd());
    EXPECT_EQ(Text(box.caption), "Chat history");
    EXPECT_EQ(Text(box.text), "Are you sure that you want to delete all of your chat history records?\n\nBy selecting "
                              "\"yes\", your chat history with all of your contacts will be permanently deleted.");
    EXPECT_TRUE(SettingEvents().empty());
    EXPECT_TRUE(clear.isEnabled());

    // Yes: the main window hears which page asked; the button waits for the end of the deletion.
    boxes.boxAnswer = IDYES;
    Click(clear);
    EXPECT_EQ(SettingEvents(), std::vector<WORD>{EvtId::CEvSU_RemoveChatHistory});
    EXPECT_EQ(removal.pages, std::vector<HWND>{page->GetSafeHwnd()});
    EXPECT_FALSE(clear.isEnabled());
    Click(clear);
    Drain();
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(SettingEvents().size(), 1u);
    EXPECT_FALSE(clear.isEnabled());
    ASSERT_TRUE(::PostMessageW(page->GetSafeHwnd(), kChatHistoryRemovedAllMsg, 0, 0));
    Drain();
    EXPECT_TRUE(clear.isEnabled());

    // The window closes before a second deletion ends: its message goes nowhere.
    Click(clear);
    const HWND gone = page->GetSafeHwnd();
    Close();
    EXPECT_FALSE(dlg);
    EXPECT_FALSE(::IsWindow(gone));
    ::PostMessageW(gone, kChatHistoryRemovedAllMsg, 0, 0);
    Drain();
}
