// The privacy, call, e-mail, connection and support pages of the settings window as the user reaches them: the
// main window as the program makes it opens the settings window from its Settings command and each
// page's tree item shows the program's own page with its controls in the window's body; "Manage
// blocked users" opens the window on the blocked-users page with the blocked contacts listed, and
// "Unblock" there has the main window unblock them; the support page's Send opens the send-logs window.
#include "app/tests/MainWindowTest.h"
#include "runtime/SettingsReg.h"
#include "settings/PageBlockedUsers.h"
#include "settings/PageConnection.h"
#include "settings/PageEMails.h"
#include "settings/PagePersonal.h"
#include "settings/PageSupport.h"
#include "settings/PageVideoCallLink.h"
#include "settings/PageVideoCallSettings.h"
#include "settings/SettingsDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

namespace velmo_dlg_privacy_pages_test {

namespace {

class PrivacyPagesWiring : public apptest::MainWindowTest {
protected:
    PrivacyPagesWiring() : MainWindowTest("vprvpg", u"alice@velmo.com") {}
    void SetUp() override
    {
        StartMainWindow();
        ASSERT_TRUE(MakeMainWindow());
    }
    void TearDown() override
    {
        if (CSettingsDlg* settings = Settings())
            settings->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto& c : contacts)
            c->SetSubscriptionFlags(0);
        contacts.clear();
        EndMainWindow();
    }
    CSettingsDlg* Settings()
    {
        dlg.Modules().Prune();
        return dlg.Modules().settings.object;
    }
    CObjPtr<CGUIUser> Contact(const std::u16string& jid, const std::u16string& name, DWORD flags)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->m_sRosterName = name;
        u->SetSubscriptionFlags(flags);
        contacts.push_back(u);
        return u;
    }
    // Whether the control is shown inside the page, and the page inside the window's body.
    static bool ShownInBody(CSettingsDlg& settings, win::ui::Window& page, QWidget* control)
    {
        if (!control || !control->isVisible() || !page.isVisible() || control->width() < 8 || control->height() < 8)
            return false;
        if (page.isWindow() || page.window() != &settings)
            return false;
        const QRect inPage(control->mapTo(&page, QPoint(0, 0)), control->size());
        const QRect pageInWindow(page.mapTo(&settings, QPoint(0, 0)), page.size());
        return page.rect().contains(inPage) && settings.rect().contains(pageInWindow);
    }

    std::vector<CObjPtr<CGUIUser>> contacts;
};

} // namespace

TEST_F(PrivacyPagesWiring, SettingsCommandShowsEachPrivacyAndCallPageWithItsControls)
{
    // Signed in with the server connection up: the call-me page shows its link as well.
    dlg.m_bSignedIn = TRUE;
    ctx.connectedWithoutServer = true;
    Contact(u"bob@velmo.com", u"Bob", 3 | CBlockedUsersListCtrl::kBlocked);
    dlg.SendMessage(WM_COMMAND, 164, 0);
    CSettingsDlg* settings = Settings();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->isVisible());
    struct Case {
        int page;
        std::vector<UINT> controls;
    };
    for (const Case& c : {Case{5, {8464, 8465, 8466, 8467, 8468, 8469, 8470, 8471, 8472}},
                          Case{6, {CPageBlockedUsers::IDC_LIST, CPageBlockedUsers::IDC_UNBLOCK}},
                          Case{7, {8477, 8478, 8479, 8480, 8481, 8482, 8483, CPageVideoCallSettings::IDC_FRAME_RATE,
                                   CPageVideoCallSettings::IDC_LEARN_MORE}},
                          Case{9, {8492, 8493, 8494, 8495, 8496, CPageVideoCallLink::IDC_BUTTON_LINK}},
                          Case{12, {8512, 8513, 8514}},
                          Case{13, {8516, 8517, 8518, 8519, 8520, 8521, 8522, 8523, 8540}},
                          Case{14, {8525, 8526, 8527, 8528, 8529, 8530}}}) {
        SCOPED_TRACE(c.page);
        CSettingsSelectorTreeCtrl& tree = settings->GetTree();
        tree.SelectItem(tree.FindItem(c.page));
        EXPECT_EQ(settings->GetCurrentPage(), c.page);
        CSettingsPageBase* page = settings->GetPage(c.page);
        ASSERT_NE(page, nullptr);
        for (UINT id : c.controls)
            EXPECT_TRUE(ShownInBody(*settings, *page, page->GetDlgItem(static_cast<int>(id)))) << id;
    }
    EXPECT_NE(dynamic_cast<CPagePersonal*>(settings->GetPage(5)), nullptr);
    EXPECT_NE(dynamic_cast<CPageVideoCallLink*>(settings->GetPage(9)), nullptr);
    EXPECT_NE(dynamic_cast<CPageConnection*>(settings->GetPage(13)), nullptr);
}

TEST_F(PrivacyPagesWiring, APortPastedWithALetterIsRefusedAndTheStoredPortStays)
{
    CSettingsReg::CConn conn;
    conn.Load();
    conn.Port = 5000;
    ASSERT_TRUE(conn.Save());
    dlg.SendMessage(WM_COMMAND, 164, 0);
    CSettingsDlg* settings = Settings();
    ASSERT_NE(settings, nullptr);
    CSettingsSelectorTreeCtrl& tree = settings->GetTree();
    tree.SelectItem(tree.FindItem(13));
    auto* page = dynamic_cast<CPageConnection*>(settings->GetPage(13));
    ASSERT_NE(page, nullptr);
    QWidget* port = page->PortEdit().Editor();
    QGuiApplication::clipboard()->setText(QStringLiteral("8a0"));
    port->setFocus();
    // Select all, paste: the keys with the control characters the desktop's keyboard gives them.
    QTest::sendKeyEvent(QTest::Click, port, Qt::Key_A, QString(QChar(0x01)), Qt::ControlModifier);
    QTest::sendKeyEvent(QTest::Click, port, Qt::Key_V, QString(QChar(0x16)), Qt::ControlModifier);
    EXPECT_EQ(page->PortEdit().GetWindowText(), u"8a0") << "pasted as it was";
    QTest::mouseClick(&settings->GetSaveButton(), Qt::LeftButton, {}, QPoint(6, 8));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    ASSERT_EQ(Settings(), settings) << "the window stays open";
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Please enter a valid port number.");
    EXPECT_EQ(page->focusWidget(), port);
    CSettingsReg::CConn stored;
    stored.Load();
    EXPECT_EQ(stored.Port, 5000);
}

TEST_F(PrivacyPagesWiring, ManageBlockedUsersListsTheBlockedContactsAndUnblocksThem)
{
    dlg.m_bSignedIn = TRUE;
    ctx.connectedWithoutServer = true;
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", 3 | CBlockedUsersListCtrl::kBlocked);
    Contact(u"carol@velmo.com", u"Carol", 3);
    CObjPtr<CGUIUser> dave = Contact(u"dave@velmo.com", u"Dave", 3 | CBlockedUsersListCtrl::kBlocked);
    dlg.SendMessage(WM_COMMAND, kCmdManageBlockedContacts, 0);
    CSettingsDlg* settings = Settings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetCurrentPage(), 6);
    auto* page = dynamic_cast<CPageBlockedUsers*>(settings->GetPage(6));
    ASSERT_NE(page, nullptr);
    CBlockedUsersListCtrl& list = page->List();
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.UserAt(0), bob.Get());
    EXPECT_EQ(list.UserAt(1), dave.Get());
    EXPECT_TRUE(ShownInBody(*settings, *page, &list));

    // The main window unblocks the checked contact: its flag clears and its row leaves at once.
    list.SetRowCheck(0, TRUE);
    ASSERT_TRUE(page->UnblockButton().isEnabled());
    QTest::mouseClick(&page->UnblockButton(), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_EQ(bob->m_dwSubscription & CBlockedUsersListCtrl::kBlocked, 0u);
    EXPECT_NE(dave->m_dwSubscription & CBlockedUsersListCtrl::kBlocked, 0u);
    ASSERT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(list.UserAt(0), dave.Get());
}

TEST_F(PrivacyPagesWiring, SupportPageSendOpensTheSendLogsWindow)
{
    dlg.SendMessage(WM_COMMAND, 164, 0);
    CSettingsDlg* settings = Settings();
    ASSERT_NE(settings, nullptr);
    settings->SelectPage(14);
    auto* page = dynamic_cast<CPageSupport*>(settings->GetPage(14));
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(&page->LoggingBox(), Qt::LeftButton, {}, QPoint(6, 8));
    ASSERT_EQ(page->LoggingBox().GetCheck(), BST_CHECKED);
    QTest::mouseClick(&page->SendButton(), Qt::LeftButton, {}, QPoint(6, 8));
    dlg.Modules().Prune();
    const auto logs = dlg.Modules().dialogs.find(MODULE_SEND_LOGS);
    ASSERT_NE(logs, dlg.Modules().dialogs.end());
    ASSERT_NE(logs->second.window, nullptr);
    logs->second.window->SendMessage(WM_CLOSE, 0, 0);
}

} // namespace velmo_dlg_privacy_pages_test
