#include "rosterui/AddContactsDlg.h"
#include "platform/ui/Screen.h"
#include "rosterui/tests/PanelTestSupport.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace add_contacts_dlg_tests {

using namespace paneltest;
using treetest::Contact;

namespace {

// A host window whose client area sits at a known place on screen, with a docking edge.
class HostWnd : public RecordingParent, public IAddContactsDockSide {
public:
    int edge = 0;
    int DockingEdge() override { return edge; }
};

class AddContactsPicker : public PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        host = std::make_unique<HostWnd>();
        host->watched = {WM_VC_ADDUSERS, WM_ADDCONTACTS_CLOSED};
        host->answer = [this](const RecordingParent::Got& got) {
            if (got.message == WM_VC_ADDUSERS) {
                std::unique_ptr<CStringArray> ids(reinterpret_cast<CStringArray*>(got.lParam));
                added.push_back(*ids);
            }
            return LRESULT(0);
        };
        host->setGeometry(100, 50, 400, 500);
        host->show();
    }
    void TearDown() override
    {
        CloseAndWait();
        for (const auto& u : directory)
            GetUserDirectory().SetAt(u->GetUserName(), CObjPtr<CGUIUser>());
        directory.clear();
        host.reset();
        PanelFixture::TearDown();
    }
    CAddContactsDlg* Open(int mode, WORD pages, CGUIUsers* existing = nullptr)
    {
        picker = new CAddContactsDlg(host.get(), existing, mode, pages);
        watch = picker;
        if (!picker->Create()) {
            Drain();
            picker = nullptr;
            return nullptr;
        }
        Drain();
        return picker;
    }
    // Closes the picker and waits until the object went.
    void CloseAndWait()
    {
        if (picker && !picker->IsDestroyed())
            picker->DestroyWindow();
        picker = nullptr;
        WaitGone();
    }
    void WaitGone()
    {
        qt.RunUntil([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !watch;
        }, 10000);
    }
    CObjPtr<CGUIUser> Known(const std::u16string& jid, const std::u16string& name, int presence, bool roster = true)
    {
        auto u = Contact(jid, name, presence, {}, roster);
        if (roster)
            u->SetSubscriptionFlags(3);
        GetUserDirectory().SetAt(u->GetUserName(), u);
        directory.push_back(u);
        return u;
    }
    std::vector<std::u16string> Listed()
    {
        std::vector<std::u16string> names;
        CObjPtr<CGUIUsers> all = picker->ContactsPage().GetTree().m_spUsers;
        for (size_t i = 0; all && i < all->GetCount(); ++i)
            names.push_back(all->GetAt(i)->GetGuiName());
        std::sort(names.begin(), names.end());
        return names;
    }
    void SelectOnly(std::initializer_list<CGUIUser*> users)
    {
        CGroupTree& tree = picker->ContactsPage().GetTree();
        tree.ClearSelection();
        for (CGUIUser* u : users) {
            std::list<HTREEITEM> rows;
            tree.GetUserItems(u, rows);
            ASSERT_FALSE(rows.empty());
            tree.GetRecord(rows.front())->SetSelected(TRUE);
        }
    }

    std::unique_ptr<HostWnd> host;
    CAddContactsDlg* picker = nullptr;
    QPointer<QObject> watch;
    std::vector<CObjPtr<CGUIUser>> directory;
    std::vector<CStringArray> added;
};

TEST_F(AddContactsPicker, ListsOnlyTheContactsTheModeAdmits)
{
    auto online = Known(u"ann@velmo.com", u"Ann", 2);
    auto offline = Known(u"bob@velmo.com", u"Bob", 0);
    auto unknown = Known(u"cid@velmo.com", u"Cid", 5);
    auto stranger = Known(u"dan@velmo.com", u"Dan", 2, false);
    auto fbOnline = Known(u"fred@chat.facebook.com", u"Fred", 2);
    fbOnline->SetDisplayName(u"Fred F");
    auto fbOffline = Known(u"gus@chat.facebook.com", u"Gus", 0);
    fbOffline->SetDisplayName(u"Gus G");
    auto fbNameless = Known(u"hal@chat.facebook.com", u"Hal", 2);
    auto book = Known(u"PHONEBOOK:9@PB", u"Pat", 5, false);
    CObjPtr<CGUIUser::CUserExtraData> number(new CGUIUser::CUserExtraData);
    number->m_sNumber = u"5551234";
    number->m_nType = 3;
    book->m_ExtraData.Add(number);
    auto existing = treetest::Users({Contact(u"ann@velmo.com", u"Ann", 2)});

    struct Case {
        int mode;
        bool hostHasAnn;
        std::vector<std::u16string> listed;
    };
    const std::u16string A = u"Ann", B = u"Bob", F = fbOnline->GetGuiName(), G = fbOffline->GetGuiName(),
                         P = book->GetGuiName();
    const Case cases[] = {
        {0, false, {A, B, F}},
        {0, true, {B}},          // the host's contacts and, once it has some, social chat contacts leave
        {1, false, {A, B, P}},   // a phone-book entry with a fourth-kind number despite presence 5
        {3, false, {A, B, F}},
        {3, true, {B, F}},
        {4, false, {A, B}},
        {50, false, {A, B, F, G}},
    };
    // One picker a mode (a picker is costly to make under the thread checker); the host's contacts
    // arrive later, as a host tells them.
    int openMode = -1;
    for (const Case& c : cases) {
        if (c.mode != openMode) {
            CloseAndWait();
            ASSERT_NE(Open(c.mode, CAddContactsDlg::PAGE_CONTACTS), nullptr);
            openMode = c.mode;
        }
        if (c.hostHasAnn) {
            picker->SetExistingUsers(existing.Get());
            picker->LoadContacts();
        }
        std::vector<std::u16string> want = c.listed;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Listed(), want) << "mode " << c.mode << (c.hostHasAnn ? " with Ann at the host" : "");
    }
    CloseAndWait();
}

TEST_F(AddContactsPicker, TheAddButtonFollowsWhatTheModeLetsBeAdded)
{
    auto on = Known(u"ann@velmo.com", u"Ann", 2);
    auto off = Known(u"bob@velmo.com", u"Bob", 0);
    auto push = Known(u"cid@velmo.com", u"Cid", 0);
    push->m_bOnMobilePushable = 1;
    main.xmppConnected = true; // push reaches contacts only while the service is connected
    auto fb = Known(u"fred@chat.facebook.com", u"Fred", 2);
    fb->SetDisplayName(u"Fred F");
    auto member = treetest::Users({Contact(u"zed@velmo.com", u"Zed", 2)});
    struct Case {
        int mode;
        bool hostHasMember;
        std::vector<CGUIUser*> selected;
        bool can;
    };
    const Case cases[] = {
        {0, false, {off.Get()}, true},             // a new chat may start with anybody
        {0, false, {off.Get(), on.Get()}, false},  // two: all must be online
        {0, true, {off.Get()}, false},             // the chat has members
        {0, true, {on.Get()}, true},
        {3, false, {push.Get()}, true},            // reachable through mobile push in a call
        {3, false, {off.Get()}, false},
        {3, false, {fb.Get()}, true},              // a social chat contact alone
        {3, false, {fb.Get(), on.Get()}, false},
        {4, false, {off.Get()}, true},             // not restricted
        {4, false, {}, false},
    };
    int openMode = -1;
    for (const Case& c : cases) {
        if (c.mode != openMode) {
            CloseAndWait();
            ASSERT_NE(Open(c.mode, CAddContactsDlg::PAGE_CONTACTS), nullptr);
            openMode = c.mode;
            EXPECT_FALSE(picker->m_btnAdd.isEnabled()) << "disabled at start";
        }
        if (c.hostHasMember) {
            picker->SetExistingUsers(member.Get());
            picker->LoadContacts();
        }
        {
            CGroupTree& tree = picker->ContactsPage().GetTree();
            tree.ClearSelection();
            for (CGUIUser* u : c.selected) {
                std::list<HTREEITEM> rows;
                tree.GetUserItems(u, rows);
                ASSERT_FALSE(rows.empty()) << "mode " << c.mode;
                tree.GetRecord(rows.front())->SetSelected(TRUE);
            }
        }
        picker->ContactsPage().SendMessage(WM_GROUPTREE_RBUTTONDOWN, 0, 0);
        EXPECT_EQ(picker->m_btnAdd.isEnabled(), c.can)
            << "mode " << c.mode << ", " << c.selected.size() << " selected" << (c.hostHasMember ? ", members" : "");
        picker->SendMessage(WM_GROUPTREE_REGROUP, 0, 0);
        EXPECT_FALSE(picker->m_btnAdd.isEnabled()) << "a regroup disables it";
    }
    CloseAndWait();
}

TEST_F(AddContactsPicker, AddingHandsTheIdsInSelectionOrderAndThePickerGoes)
{
    auto a = Known(u"ann@velmo.com", u"Ann", 2);
    auto b = Known(u"bob@velmo.com", u"Bob", 2);
    auto c = Known(u"cid@velmo.com", u"Cid", 0);
    ASSERT_NE(Open(4, CAddContactsDlg::PAGE_CONTACTS), nullptr);
    SelectOnly({a.Get(), b.Get()});
    CGroupTree& tree = picker->ContactsPage().GetTree();
    CObjPtr<CGUIUsers> order = tree.GetUsersOfItems(tree.m_selection);
    picker->SendMessage(WM_COMMAND, CAddContactsDlg::IDC_ADD, 0);
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(added[0].size(), 2u);
    EXPECT_EQ(added[0][0], order->GetAt(0)->GetJid());
    EXPECT_EQ(added[0][1], order->GetAt(1)->GetJid());
    EXPECT_TRUE(watch) << "the close was only posted";
    WaitGone();
    EXPECT_FALSE(watch) << "the picker deletes itself after its window went";
    picker = nullptr;
    ASSERT_EQ(host->got.size(), 2u);
    EXPECT_EQ(host->got[1].message, WM_ADDCONTACTS_CLOSED);

    // A double click adds only what may be added.
    ASSERT_NE(Open(0, CAddContactsDlg::PAGE_CONTACTS, treetest::Users({Contact(u"zed@velmo.com", u"Zed", 2)}).Get()),
              nullptr);
    SelectOnly({c.Get()});
    EXPECT_EQ(picker->SendMessage(WM_GROUPTREE_ITEM_DBLCLK, 0, 0), -1);
    EXPECT_EQ(added.size(), 1u);
    SelectOnly({a.Get()});
    EXPECT_EQ(picker->SendMessage(WM_GROUPTREE_ITEM_DBLCLK, 0, 0), 0);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1], CStringArray{a->GetJid()});
    WaitGone();
    EXPECT_FALSE(watch);
    picker = nullptr;
}

TEST_F(AddContactsPicker, PagesComeFromTheirMakersAndAPageWithoutOneFailsTheCreation)
{
    ASSERT_EQ(Open(43, CAddContactsDlg::PAGE_PHONE), nullptr) << "no phone page maker";
    WaitGone();
    EXPECT_FALSE(watch) << "the failed picker is gone";
    velmo_test::ScopedDialerPageMakers makers;
    ASSERT_NE(Open(43, CAddContactsDlg::PAGE_PHONE), nullptr);
    EXPECT_FALSE(picker->m_btnAdd.isVisible());
    EXPECT_EQ(picker->m_nWidth, 245);
    EXPECT_EQ(picker->m_strHeader, u"PHONE");
    picker->SetDialerCountry(12);
    CloseAndWait();
    ASSERT_NE(Open(3, CAddContactsDlg::PAGE_BROADCAST_LINK), nullptr);
    picker->SetPageLink(u"http://x/1", 1);
    EXPECT_FALSE(picker->m_btnAdd.isVisible());
    EXPECT_GE(picker->m_nWidth, 245);
    CloseAndWait();
    // The side bar's call-me link page takes the user's own link.
    ASSERT_NE(Open(50, CAddContactsDlg::PAGE_CALLME_LINK), nullptr);
    EXPECT_FALSE(picker->m_btnAdd.isVisible());
    EXPECT_EQ(picker->m_strHeader, u"SHARE YOUR <COLOR$3843308><B>CALL ME LINK</B></COLOR>");
    CloseAndWait();
    const std::vector<std::u16string> calls = {u"phone: create child", u"phone: country 12", u"phone: deleted",
                                               u"link: mode 1 ", u"link: create child", u"link: link http://x/1 1",
                                               u"link: deleted", u"link: mode 0 ", u"link: create child",
                                               u"link: deleted"};
    EXPECT_EQ(makers.log.calls, calls);

    // A page flag of no known page makes no page and no header.
    ASSERT_NE(Open(3, 8), nullptr);
    EXPECT_FALSE(picker->m_phonePage);
    EXPECT_FALSE(picker->m_linkPage);
    EXPECT_FALSE(picker->ContactsPage().isVisible());
    EXPECT_TRUE(picker->m_strHeader.empty());
    picker->SetDialerCountry(3);
    picker->SetPageLink(u"http://x/2", 0);
    EXPECT_EQ(picker->SendMessage(WM_GROUPTREE_ITEM_DBLCLK, 0, 0), -1);
    CloseAndWait();
    EXPECT_EQ(makers.log.calls, calls) << "no maker was asked";
    EXPECT_TRUE(added.empty());
}

TEST_F(AddContactsPicker, ARightClickOpensTheContactMenuWithThePickersModeAsSource)
{
    auto a = Known(u"ann@velmo.com", u"Ann", 2);
    auto b = Known(u"bob@velmo.com", u"Bob", 2);
    auto fb = Known(u"fred@chat.facebook.com", u"Fred", 2);
    fb->SetDisplayName(u"Fred F");
    ASSERT_NE(Open(3, CAddContactsDlg::PAGE_CONTACTS), nullptr);
    const HWND tree = picker->ContactsPage().GetTree().GetSafeHwnd();
    SelectOnly({a.Get()});
    picker->ContactsPage().SendMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
    ASSERT_EQ(main.popups.size(), 1u);
    EXPECT_EQ(main.popups[0].menuId, 2104u);
    EXPECT_EQ(main.popups[0].source, tree);
    EXPECT_EQ(main.targetSource, 3);
    EXPECT_TRUE(picker->m_btnAdd.isEnabled()) << "the button follows the selection first";
    SelectOnly({a.Get(), b.Get()});
    picker->ContactsPage().SendMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
    ASSERT_EQ(main.popups.size(), 2u);
    EXPECT_EQ(main.popups[1].menuId, 2105u);
    SelectOnly({a.Get(), fb.Get()});
    picker->ContactsPage().SendMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(main.popups.size(), 2u) << "no menu with a social chat contact among several";
    main.dlg = nullptr;
    SelectOnly({a.Get()});
    picker->ContactsPage().SendMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(main.popups.size(), 2u);
    main.dlg = reinterpret_cast<CVelmoDlg*>(&main);

    // A language change keeps the picker where it is.
    picker->move(picker->pos() + QPoint(30, 20));
    const QPoint at = picker->pos();
    CGuiNotifier::NotifyLangChanged();
    EXPECT_EQ(picker->pos(), at);
    EXPECT_EQ(picker->m_strHeader, u"CONTACTS");
}

TEST_F(AddContactsPicker, ALanguageChangeKeepsThePlaceAndGrowsForALongerHeader)
{
    ASSERT_NE(Open(3, CAddContactsDlg::PAGE_CONTACTS), nullptr);
    ASSERT_EQ(picker->m_nWidth, 245);
    ASSERT_EQ(picker->width(), 245);
    picker->move(picker->pos() + QPoint(30, 20));
    const QPoint at = picker->pos();
    const int height = picker->height();
    {
        treetest::GermanCatalogue german({{"CONTACTS", "KONTAKTE AUS DEM GANZEN ADRESSBUCH HINZUFUEGEN"},
                                          {"Add", "Hinzufuegen"}});
        CGuiNotifier::NotifyLangChanged();
        EXPECT_EQ(picker->m_strHeader, u"KONTAKTE AUS DEM GANZEN ADRESSBUCH HINZUFUEGEN");
        EXPECT_GT(picker->m_nWidth, 245) << "the longer header widens the picker";
        EXPECT_EQ(picker->width(), picker->m_nWidth);
        EXPECT_EQ(picker->height(), height);
        EXPECT_EQ(picker->pos(), at) << "a language change does not move it";
        EXPECT_EQ(picker->m_btnAdd.GetWindowText(), u"Hinzufuegen");
    }
    CGuiNotifier::NotifyLangChanged();
    EXPECT_EQ(picker->m_nWidth, 245);
    EXPECT_EQ(picker->width(), 245);
    EXPECT_EQ(picker->pos(), at);
    CloseAndWait();
}

TEST_F(AddContactsPicker, PlacesItselfByModeBesideItsHost)
{
    velmo_test::ScopedDialerPageMakers makers;
    const RECT P = [&] {
        const QPoint tl = host->mapToGlobal(QPoint(0, 0));
        return RECT{tl.x(), tl.y(), tl.x() + 400, tl.y() + 500};
    }();
    struct Case {
        int mode;
        WORD pages;
        int width;
        int edge;
        RECT want;
    };
    const RECT work = win::ui::GetWorkArea();
    const Case cases[] = {
        {0, 1, 204, 0, RECT{P.right, P.top + 4, P.right + 204, P.bottom - 37}},
        {4, 1, 204, 0, RECT{P.right, P.top + 4, P.right + 204, P.bottom - 37}},
        {3, 1, 245, 0, RECT{P.left, P.top + 54, P.left + 245, P.bottom - 33}},
        {3, 2, 245, 0, RECT{P.left, P.top + 54, P.left + 245, P.top + 54 + 400}},
        {50, 1, 204, 0, RECT{work.left, P.top, work.left + 278, P.top + 578}},
        {50, 4, 204, 2, RECT{work.right - 278, P.top, work.right, P.top + 400}},
    };
    // The table is read from one (cheap, phone-page) picker whose mode, pages and width are set per case.
    ASSERT_NE(Open(0, CAddContactsDlg::PAGE_PHONE), nullptr);
    for (const Case& c : cases) {
        picker->m_nMode = c.mode;
        picker->m_nPages = c.pages;
        picker->m_nWidth = c.width;
        host->edge = c.edge;
        const RECT r = picker->PlaceRect();
        EXPECT_EQ(r.left, c.want.left) << c.mode << "/" << c.pages;
        EXPECT_EQ(r.top, c.want.top) << c.mode << "/" << c.pages;
        EXPECT_EQ(r.right, c.want.right) << c.mode << "/" << c.pages;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.mode << "/" << c.pages;
    }
    CloseAndWait();
}

TEST_F(AddContactsPicker, TheDialersPickerCentresOnTheMainList)
{
    velmo_test::ScopedDialerPageMakers makers;
    const QPoint tl = host->mapToGlobal(QPoint(0, 0));
    win::ui::Window frame;
    frame.setGeometry(600, 80, 300, 450);
    CBuddyListDlg mainList(&frame, TRUE);
    mainList.setGeometry(20, 10, 260, 420);
    ASSERT_TRUE(mainList.CreateModeless());
    frame.show();
    ASSERT_EQ(g_pMainContactTree, &mainList.GetTree());
    const QPoint q = mainList.mapToGlobal(QPoint(0, 0));
    ASSERT_NE(Open(43, CAddContactsDlg::PAGE_PHONE), nullptr);
    const RECT r = picker->PlaceRect();
    EXPECT_EQ(r.left, q.x() + (260 - 245) / 2);
    EXPECT_EQ(r.right, r.left + 245);
    EXPECT_EQ(r.top, tl.y() + (500 - 400) / 2);
    EXPECT_EQ(r.bottom, r.top + 400);
    // The picker's window took that place.
    EXPECT_EQ(picker->geometry().topLeft(), QPoint(r.left, r.top));
    CloseAndWait();
}

} // namespace

} // namespace add_contacts_dlg_tests
