// The offers the main window makes after a call and after users were added: the add-contacts offer
// for a call's participants (one at a time, only while signed in, the posted reference always taken)
// and the send-contact-list window for newly added users; the add-contact command that opens the
// add-contact dialog.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/MainWindowTest.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

namespace after_call_offers_test {

namespace {

// The add-contacts offer: a plain window.
struct AddContactsOffer : CModuleAddContactsAfterCall {
    win::ui::Window* Window() override { return &window; }
    void RemoveUser(const std::u16string&) override {}
    win::ui::Window window;
};

// A collection that counts the references the main window leaves on it.
class CountedUsers : public CGUIUsers {
public:
    explicit CountedUsers(int& alive) : m_alive(alive) { ++m_alive; }
    ~CountedUsers() override { --m_alive; }

private:
    int& m_alive;
};

class AfterCallOffersTest : public apptest::MainWindowTest {
protected:
    AfterCallOffersTest() : MainWindowTest("vafter", u"alice@velmo.test") {}
    void SetUp() override
    {
        StartMainWindow();
        ModuleFactories& f = CurrentModuleFactories();
        f.makeAddContactsAfterCall = [this](CGUIUsers* users, WPARAM value) {
            made.push_back({users ? users->GetCount() : 0, value});
            auto offer = std::make_unique<AddContactsOffer>();
            latest = offer.get();
            return offer;
        };
        f.watchModuleRequest = [this](int module, CGUIUsers* users, DWORD, DWORD) {
            modules.push_back({module, users ? users->GetCount() : 0});
        };
        ASSERT_TRUE(MakeMainWindow());
        dlg.m_bSignedIn = TRUE;
    }
    void TearDown() override
    {
        dlg.m_bSignedIn = FALSE;
        EndMainWindow();
    }
    // A list of the call's two participants, with the reference the posting side hands over.
    LPARAM PostedUsers()
    {
        auto* users = new CountedUsers(alive);
        int created = 0;
        for (const char16_t* jid : {u"bob@velmo.test", u"cid@velmo.test"}) {
            CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
            users->SetAt(u->GetUserName(), u);
        }
        users->AddRefObj();
        return reinterpret_cast<LPARAM>(static_cast<CGUIUsers*>(users));
    }

    struct Made {
        size_t users;
        WPARAM value;
        bool operator==(const Made&) const = default;
    };
    int alive = 0;
    std::vector<Made> made;
    std::vector<std::pair<int, size_t>> modules;
    AddContactsOffer* latest = nullptr;
};

} // namespace

// The offer opens shown for the list and the message's value; a second one while it is open, one
// while signed out and one without a list open nothing; after the offer's window went a new one
// opens. Every posted list is released.
TEST_F(AfterCallOffersTest, TheAddContactsOfferOpensOnceWhileSignedIn)
{
    dlg.SendMessage(CVelmoDlg::kMsgAddContactsAfterCall, 7, PostedUsers());
    ASSERT_EQ(made, (std::vector<Made>{{2, 7}}));
    ASSERT_NE(latest, nullptr);
    EXPECT_TRUE(latest->window.isVisible());
    AddContactsOffer* first = latest;

    dlg.SendMessage(CVelmoDlg::kMsgAddContactsAfterCall, 8, PostedUsers());
    dlg.SendMessage(CVelmoDlg::kMsgAddContactsAfterCall, 8, 0);
    EXPECT_EQ(made.size(), 1u) << "one offer at a time";

    first->window.DestroyWindow();
    dlg.SendMessage(CVelmoDlg::kMsgAddContactsAfterCall, 9, PostedUsers());
    EXPECT_EQ(made, (std::vector<Made>{{2, 7}, {2, 9}}));

    dlg.Modules().addContactsAfterCall = {};
    dlg.m_bSignedIn = FALSE;
    dlg.SendMessage(CVelmoDlg::kMsgAddContactsAfterCall, 10, PostedUsers());
    EXPECT_EQ(made.size(), 2u) << "signed out";
    EXPECT_EQ(alive, 0) << "every posted list was released";
    EXPECT_TRUE(modules.empty());
}

// After users were added the send-contact-list window opens for them; without a list nothing opens.
// The posted list is released either way.
TEST_F(AfterCallOffersTest, AddedUsersGetTheSendContactListWindow)
{
    dlg.SendMessage(CVelmoDlg::kMsgSendContactListAfterAddUser, 0, PostedUsers());
    dlg.SendMessage(CVelmoDlg::kMsgSendContactListAfterAddUser, 0, 0);
    EXPECT_EQ(modules, (std::vector<std::pair<int, size_t>>{{MODULE_SEND_CONTACT_LIST, 2}}));
    QApplication::processEvents();
    dlg.Modules().dialogs.clear();
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(made.empty());
}

// The add-contact command on the stored target user: a contact already listed gets the box and no
// dialog; anyone else opens the add-contact dialog observed by the main window, with the source 9
// for a target list stored without a source and 0 otherwise.
TEST_F(AfterCallOffersTest, AddContactOpensTheDialogUnlessAlreadyAContact)
{
    std::vector<std::pair<std::u16string, int>> dialogs;
    CurrentModuleFactories().runAddUser = [&](win::ui::Window*, CGUIUser* contact, CObserver* observer, int source) {
        EXPECT_EQ(observer, static_cast<CObserver*>(&dlg));
        dialogs.emplace_back(contact->GetUserName(), source);
        return IDCANCEL;
    };
    int created = 0;
    const CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.test", created, true);
    const CObjPtr<CGUIUser> zed = GetOrCreateUser(u"zed@velmo.test", created, true);
    bob->SetSubscriptionFlags(3);
    zed->SetSubscriptionFlags(0);
    const auto target = [](const CObjPtr<CGUIUser>& user) {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        list->SetAt(user->GetUserName(), user);
        return list;
    };
    dlg.SetTargetUsers(3, target(bob).Get());
    dlg.SendMessage(WM_COMMAND, 552, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption + u": " + boxes.boxes[0].text,
              u"Velmo: This user already exists in your contact list.");
    EXPECT_TRUE(dialogs.empty());

    dlg.SetTargetUsers(0, target(zed).Get());
    dlg.SendMessage(WM_COMMAND, 552, 0);
    dlg.SetTargetUsers(3, target(zed).Get());
    dlg.SendMessage(WM_COMMAND, 552, 0);
    dlg.SetTargetUsers(3, nullptr);
    dlg.SendMessage(WM_COMMAND, 552, 0);
    EXPECT_EQ(dialogs, (std::vector<std::pair<std::u16string, int>>{{u"zed", 9}, {u"zed", 0}}));
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

} // namespace after_call_offers_test
