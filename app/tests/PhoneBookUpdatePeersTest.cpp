// The phone-book update window as the program reaches it, against the phone-book service's stand-in
// (nginx's TLS in front, in a network namespace of the test's own) and the real extended-roster
// database: the program assembled, its main window made as the program makes it, a number saved from
// the save-number pane, an entry changed and then removed through the store. The store's state events
// bring up module 51's window and close it; a scripted failure shows the error with Retry, and Retry
// sends the request again. The phone-book list follows every change through the store's events.
#include "app/ProgramAssembly.h"
#include "app/tests/PhoneBookRemovalEnv.h"
#include "history/HistoryMessages.h"
#include "rosterui/PhoneBookMngmntListCtrl.h"
#include "rosterui/PhoneBookUpdateDlg.h"
#include "rosterui/SavePhoneDlg.h"

#include <QPointer>
#include <QTest>

namespace phone_book_update_peers_test {

namespace {

using phone_book_removal_test::PhoneBookRemoval;

// Attached after the main window, it sees each state once the main window has handled it: which state
// the update window shows then and whether its animation runs (-1: no window shown).
class ShownStates : public CExtendedRosterObserver {
public:
    void OnPhoneBookUISetState(CAObject* state) override
    {
        if (auto* s = dynamic_cast<CPhoneBookUIState*>(state))
            raised.push_back(s->m_nState);
        CPhoneBookUpdateDlg* dlg = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<CPhoneBookUpdateDlg*>(w); d && !d->IsDestroyed() && d->isVisible())
                dlg = d;
        shown.push_back(dlg && dlg->GetState() ? dlg->GetState()->m_nState : -1);
        animated.push_back(dlg && dlg->GetAnimation().m_bRunning && dlg->GetAnimation().isVisible());
    }
    std::vector<int> raised, shown;
    std::vector<bool> animated;
};

class PhoneBookUpdatePeers : public PhoneBookRemoval {
protected:
    void SetUp() override
    {
        PhoneBookRemoval::SetUp();
        saved = CurrentModuleFactories();
        AssembleProgram();
    }
    void TearDown() override
    {
        mgr->Detach(&states);
        list.Detach();
        if (host)
            mgr->Detach(host->MainDlg());
        host.reset();
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        PhoneBookRemoval::TearDown();
    }
    // The open update window of the main window (module 51), or null.
    CPhoneBookUpdateDlg* UpdateWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = dynamic_cast<CPhoneBookUpdateDlg*>(w); dlg && !dlg->IsDestroyed() && dlg->isVisible())
                return dlg;
        return nullptr;
    }
    // Whether an update window shows state `state`.
    bool Shows(int state)
    {
        CPhoneBookUpdateDlg* dlg = UpdateWindow();
        return dlg && dlg->GetState() && dlg->GetState()->m_nState == state;
    }
    std::string Rows()
    {
        return Sql("SELECT b.contact_name, d.phone_book_data, d.phone_book_data_type_id, d.is_default FROM Phone_Book b JOIN "
                   "Phone_Book_Details d ON b.phone_book_guid = d.phone_book_guid ORDER BY b.contact_name;");
    }

    ModuleFactories saved;
    ShownStates states;
    win::ui::Window parent, panel;
    CPhoneBookMngmntListCtrl list;
};

TEST_P(PhoneBookUpdatePeers, AChangeShowsTheUpdateWindowUntilTheStoreAppliedItAndRetryResendsAFailure)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    mgr->OpenDB(win::Utf8ToUtf16(path));
    ASSERT_NO_FATAL_FAILURE(Drain());
    mgr->DBPhoneBookGet();
    ASSERT_TRUE(Run([&] { return !rec.gets.empty(); }));
    host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
    ASSERT_TRUE(host->Create());
    // The main window hears the store from its sign-in on (OnSignInCompleted attaches it as it opens
    // the user's database); this store runs on the test's own database, so the window is attached here
    // as that step attaches it.
    mgr->Attach(host->MainDlg());
    mgr->Attach(&states);

    parent.resize(640, 300);
    ASSERT_TRUE(list.Create(&parent, RECT{0, 0, 600, 250}, 9044));
    list.InsertColumns();
    list.Fill();
    panel.setParent(&parent);
    CSavePhoneDlg pane;
    ASSERT_TRUE(pane.Create(&panel));
    parent.show();
    pane.show();

    // One insert: the window comes up with its animation and goes once the database holds the entry.
    pane.SetNumber(u"+442071234567");
    QTest::keyClicks(pane.GetNameEdit().Editor(), "Ann");
    QTest::mouseClick(&pane.GetSaveButton(), Qt::LeftButton, {}, QPoint(50, 13));
    ASSERT_TRUE(Run([&] { return rec.inserts.size() == 1 && !UpdateWindow(); }))
        << Received().size() << " inserts " << rec.inserts.size() << " states " << testing::PrintToString(states.shown) << testing::PrintToString(states.raised)
        << " window " << (UpdateWindow() != nullptr);
    // Shown with its animation while the request ran; the done state closed it.
    EXPECT_EQ(states.shown, (std::vector<int>{CPhoneBookUIState::kSent, -1}));
    EXPECT_EQ(states.animated, (std::vector<bool>{true, false}));
    EXPECT_EQ(Rows(), "Ann|+442071234567|1|1\n");
    ASSERT_TRUE(Run([&] { return list.GetItemCount() == 1; }));
    const CObjPtr<CGUIUser> ann = list.GetContact(0);
    EXPECT_EQ(CPhoneBookMngmntListCtrl::RowName(*ann), u"Ann");

    // One update that fails at the service: the error with Retry; Retry sends it again, the next
    // answer closes the window.
    service.WriteFile("fail-update", "");
    CObjPtr<CGUIUser> changed = ann->Clone();
    changed->m_ExtraData.Clear();
    CObjPtr<CGUIUser::CUserExtraData> number(new CGUIUser::CUserExtraData);
    number->m_sNumber = u"+442079999999";
    number->m_nType = PHONE_HOME;
    number->m_bIsDefault = 1;
    changed->m_ExtraData.Add(number);
    CObjPtr<CGUIUsers> update(new CGUIUsers);
    update->SetAt(changed->GetPhoneBookGuid(), changed);
    mgr->PhoneBookUpdate(update.Get(), false, false);
    ASSERT_TRUE(Run([&] { return Shows(CPhoneBookUIState::kFailed); })) << Received().size();
    CPhoneBookUpdateDlg* failed = UpdateWindow();
    EXPECT_TRUE(failed->GetRetry().isEnabled());
    EXPECT_FALSE(failed->GetAnimation().isVisible());
    // While the failure shows, the main window lets changes through again.
    EXPECT_EQ(host->MainDlg()->ShowPhoneBookUpdateDlg(), 0);
    QTest::mouseClick(&failed->GetRetry(), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(Run([&] { return !UpdateWindow(); })) << Received().size();
    EXPECT_EQ(states.shown, (std::vector<int>{CPhoneBookUIState::kSent, -1, CPhoneBookUIState::kSent,
                                              CPhoneBookUIState::kFailed, CPhoneBookUIState::kSent, -1}));
    EXPECT_EQ(Rows(), "Ann|+442079999999|1|1\n");
    EXPECT_EQ(list.GetItemCount(), 1);

    // One delete: the row goes with the store's event.
    CObjPtr<CGUIUsers> removed(new CGUIUsers);
    removed->SetAt(ann->GetPhoneBookGuid(), ann);
    mgr->PhoneBookDelete(removed.Get(), false);
    ASSERT_TRUE(Run([&] { return rec.deletes.size() == 1 && !UpdateWindow(); })) << Received().size();
    EXPECT_EQ(Sql("SELECT count(*) FROM Phone_Book;"), "0\n");
    ASSERT_TRUE(Run([&] { return list.GetItemCount() == 0; }));
    pane.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Loops, PhoneBookUpdatePeers, ::testing::Values(win::ui::GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace

} // namespace phone_book_update_peers_test
