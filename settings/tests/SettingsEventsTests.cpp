// The settings events: sent by a page through the window's subject to the main window's observer
// with their ids and payloads, questions answered before the send returns, posted ones delivered
// later; every reference given back (the sanitizer's leak check sees the rest). Also the page base's
// own life: its order of initialisation, its layout only once initialised, language changes.
#include "settings/tests/SettingsTestSupport.h"

#include "guiutils/GuiNotifier.h"
#include "model/GUIUsers.h"

using namespace settingstest;

TEST_F(SettingsFixture, PageEventsReachTheObserverWithTheirIdsPayloadsAndAnswers)
{
    observer.videoMessageBusy = 1;
    observer.videoMessageWindow = 1;
    observer.recorderBusy = 0;
    observer.recording = 1;
    observer.callMeEnabled = true;
    observer.callMePassword = u"pw";
    observer.hardware = 1;
    Open();
    CSettingsPageBase* page = Page(4);
    const auto types = observer.types.size();
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(u"a", CObjPtr<CGUIUser>(new CGUIUser));
    users->SetAt(u"b", CObjPtr<CGUIUser>(new CGUIUser));
    GUID mic{}, speakers{}, app{};
    mic.Data1 = 1;
    speakers.Data1 = 2;
    app.Data1 = 3;
    // Unheld events are freed by the send.
    page->SendSettingsEvent(new CEvSU_ChangeStatusToAway(true));
    page->SendSettingsEvent(new CEvSU_SignInAutomatically);
    page->SendSettingsEvent(new CEvSU_ShowEmoticons(false));
    page->SendSettingsEvent(new CEvSU_RemoveChatHistory(page->GetSafeHwnd()));
    page->SendSettingsEvent(new CEvSU_UpdateEditMyCard(users.Get()));
    page->SendSettingsEvent(new CEvSU_SetPrivacyFlags(1, 0));
    page->SendSettingsEvent(new CEvSU_RecordedFilesLocationChanged);
    page->SendSettingsEvent(new CEvSU_SetVideoCallLinkParams(u"1", u"secret"));
    page->SendSettingsEvent(new CEvSU_AudioDevsChanged(mic, speakers, app));
    page->SendSettingsEvent(new CEvSU_UnblockUsers(users.Get()));
    // Questions the page holds and reads afterwards.
    CObjPtr<CEvSU_AskVideoMessageStates> vm(new CEvSU_AskVideoMessageStates);
    CObjPtr<CEvSU_AskRecordingStates> rec(new CEvSU_AskRecordingStates);
    CObjPtr<CEvSU_AskVideoCallLinkInitParams> link(new CEvSU_AskVideoCallLinkInitParams);
    CObjPtr<CEvSU_AskHardwareAcceleration> hw(new CEvSU_AskHardwareAcceleration);
    EXPECT_EQ(hw->m_dwResult, 0u);
    EXPECT_FALSE(link->m_bEnabled);
    for (CEvtBase* q : std::initializer_list<CEvtBase*>{vm.Get(), rec.Get(), link.Get(), hw.Get()}) {
        page->SendSettingsEvent(q);
        EXPECT_EQ(q->RefCountObj(), 1);
    }
    EXPECT_EQ(vm->m_dwBusy, 1u);
    EXPECT_EQ(vm->m_dwWindowOpen, 1u);
    EXPECT_EQ(rec->m_dwRecorderBusy, 0u);
    EXPECT_EQ(rec->m_dwRecording, 1u);
    EXPECT_TRUE(link->m_bEnabled);
    EXPECT_EQ(Text(link->m_strPassword), "pw");
    EXPECT_EQ(hw->m_dwResult, 1u);
    // The objects the events held are given back.
    EXPECT_EQ(users->RefCountObj(), 1);

    const std::vector<WORD> sent(observer.types.begin() + static_cast<long>(types), observer.types.end());
    EXPECT_EQ(sent, (std::vector<WORD>{11002, 11003, 11005, 11006, 11008, 11009, 11010, 11013, 11016, 11020, 11007,
                                       11011, 11012, 11023}));
    const std::vector<std::string> payloads(observer.payloads.begin() + static_cast<long>(types),
                                            observer.payloads.begin() + static_cast<long>(types) + 10);
    EXPECT_EQ(payloads, (std::vector<std::string>{"away", "", "hide", "", "", "10", "", "1 secret", "1 2 3",
                                                  "2 users"}));
}

TEST_F(SettingsFixture, PostedEventsAreDeliveredLaterAndReleased)
{
    Open();
    CObjPtr<CEvSU_AskHardwareAcceleration> posted(new CEvSU_AskHardwareAcceleration);
    observer.hardware = 1;
    ASSERT_TRUE(CSettingsDlg::PostEvent(dlg->GetSafeHwnd(), posted.Get()));
    // The message's way: wParam with one reference handed over.
    CObjPtr<CEvSU_AskRecordingStates> handed(new CEvSU_AskRecordingStates);
    handed->AddRefObj();
    dlg->PostMessage(WM_SETTINGS_POSTED_EVENT, reinterpret_cast<WPARAM>(handed.Get()), 0);
    auto* unheld = new CEvSU_SignInAutomatically;
    unheld->AddRefObj();
    dlg->PostMessage(WM_SETTINGS_POSTED_EVENT, reinterpret_cast<WPARAM>(unheld), 0);
    const auto before = observer.types.size();
    EXPECT_EQ(posted->m_dwResult, 0u);
    Drain();
    ASSERT_EQ(observer.types.size(), before + 3);
    EXPECT_EQ(observer.types[before], 11023);
    EXPECT_EQ(observer.types[before + 1], 11011);
    EXPECT_EQ(observer.types[before + 2], 11003);
    EXPECT_EQ(posted->m_dwResult, 1u);
    EXPECT_EQ(posted->RefCountObj(), 1);
    EXPECT_EQ(handed->RefCountObj(), 1);
    // A window that is gone takes nothing.
    dlg->DestroyWindow();
    Drain();
    EXPECT_FALSE(CSettingsDlg::PostEvent(nullptr, posted.Get()));
    EXPECT_EQ(posted->RefCountObj(), 1);
}

TEST_F(SettingsFixture, PageWithoutOwnerSendsNothing)
{
    PageScript script;
    StubPage page(nullptr, SettingsPageTable()[0], u"Startup", script, log);
    CObjPtr<CEvSU_ShowEmoticons> held(new CEvSU_ShowEmoticons(true));
    page.SendSettingsEvent(held.Get());
    page.SendSettingsEvent(new CEvSU_ShowEmoticons(true));
    EXPECT_EQ(held->RefCountObj(), 1);
    EXPECT_TRUE(observer.types.empty());
}

TEST_F(SettingsFixture, PageLaysOutOnlyOnceInitialisedAndFollowsTheLanguage)
{
    PageScript script;
    {
        StubPage page(nullptr, SettingsPageTable()[1], u"Audio & Video", script, log);
        page.resize(300, 200);
        ASSERT_TRUE(page.Create());
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"1 made", "1 init", "1 texts", "1 layout before init", "1 load"}));
        // A hidden window hears of its size when it shows.
        page.show();
        TakeLog();
        page.resize(400, 300);
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"1 layout"}));
        EXPECT_EQ(page.LeftColumn(), 12);
        EXPECT_EQ(page.IndentColumn(), 47);
        EXPECT_EQ(page.RightEdge(), 400 - 26);
    }
    TakeLog();
    // A language change: every page's texts and the tree's again; the titles stay as built.
    Open();
    TakeLog();
    CGuiNotifier::NotifyLangChanged();
    size_t texts = 0;
    for (const auto& line : log)
        texts += line.size() > 6 && line.compare(line.size() - 6, 6, " texts") == 0;
    EXPECT_EQ(texts, 15u);
    EXPECT_EQ(Text(Page(2)->GetTitle()), "Text chat");
}
