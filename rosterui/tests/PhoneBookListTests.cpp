// The phone book window's list on the offscreen platform over the process's extended-roster store (a
// database of the test's own): its cells, its rows following the store's insert, update and delete
// events, the name sort from the header and the type-ahead.
#include "history/HistoryMessages.h"
#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GUIUsers.h"
#include "model/PhoneNumber.h"
#include "model/VCard.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/ui/HeaderCtrl.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "rosterui/PhoneBookMngmntListCtrl.h"
#include "rosterui/tests/StoreTestSupport.h"
#include "runtime/ThreadCtx.h"
#include "services/GuiTaskQueue.h"
#include "services/tests/ServicesTestSupport.h"
#include "testing/ScriptedHosts.h"

#include <QCoreApplication>
#include <QTest>

#include <string>
#include <vector>

namespace phone_book_list_tests {

using namespace win::ui;

namespace {

constexpr DWORD kLimit = 20000; // a hang guard, never a timing condition

struct Number {
    int kind;
    std::u16string text;
};

CObjPtr<CGUIUser> Entry(const std::u16string& name, const std::vector<Number>& numbers = {})
{
    CObjPtr<CGUIUser> c = CGUIUser::Create(false, true, name, -1, u"");
    for (const Number& n : numbers) {
        CObjPtr<CGUIUser::CUserExtraData> item(new CGUIUser::CUserExtraData);
        item->m_nType = n.kind;
        item->m_sNumber = n.text;
        c->m_ExtraData.Add(item);
    }
    return c;
}

CObjPtr<CGUIUsers> Users(std::initializer_list<CGUIUser*> contacts)
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    for (CGUIUser* c : contacts)
        users->SetAt(c->GetPhoneBookGuid(), CObjPtr<CGUIUser>(c));
    return users;
}

std::u16string Formatted(const std::u16string& number)
{
    std::u16string text;
    FormatPhoneNumber(number, text);
    return text;
}

// The list's window: counts the refresh notices (row -1, code 5).
class Parent : public Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_HISTORY_LIST_EVENT && static_cast<int>(static_cast<intptr_t>(wParam)) == -1 &&
            lParam == kHistRefilled)
            ++refreshes;
        return Window::WindowProc(message, wParam, lParam);
    }
    int refreshes = 0;
};

class PhoneBookList : public model_tests::HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        SetProcessGuiLoop(&loop);
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        ASSERT_NO_FATAL_FAILURE(store.Open(m_dir));
        mgr = CExtendedRosterMgr::GetInstance();
        parent.resize(600, 300);
        list.Create(&parent, RECT{0, 0, 560, 260}, 9044);
        list.InsertColumns();
        parent.show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        list.Detach();
        list.DestroyWindow();
        mgr = nullptr;
        store.Close();
        SetProcessGuiLoop(nullptr);
        HomeFixture::TearDown();
    }
    // Whatever the store and the list posted has been delivered.
    void Settle()
    {
        storetest::TestStore::Drain();
        bool posted = false;
        PostGuiTask(services_tests::MakeTask([&] { posted = true; }));
        ASSERT_TRUE(loop.RunUntil([&] { return posted; }, kLimit));
        QCoreApplication::processEvents();
    }
    // The store raises its events from its results, on the GUI thread, as after a database reply.
    void StoreInserted(CGUIUsers* users) { mgr->OnDBPhoneBookInsert(users); }
    void StoreUpdated(CGUIUsers* users) { mgr->OnDBPhoneBookUpdate(users); }
    void StoreDeleted(CGUIUsers* users) { mgr->OnDBPhoneBookDelete(users); }

    std::vector<std::u16string> Names()
    {
        std::vector<std::u16string> names;
        for (int i = 0; i < list.GetItemCount(); ++i)
            names.push_back(CPhoneBookMngmntListCtrl::RowName(*list.GetContact(i)));
        return names;
    }
    std::vector<int> Selected()
    {
        std::vector<int> rows;
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (list.GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED)
                rows.push_back(i);
        return rows;
    }
    int Arrow(int column)
    {
        HDITEMW item;
        item.mask = HDI_FORMAT;
        EXPECT_TRUE(list.GetHeaderCtrl()->GetItem(column, item));
        return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    }
    void ClickHeader(int column)
    {
        RECT r{};
        ASSERT_TRUE(list.GetHeaderCtrl()->GetItemRect(column, &r));
        QTest::mouseClick(list.GetHeaderCtrl(), Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        QCoreApplication::processEvents();
    }

    QtLoop loop;
    GuiTaskQueue queue{loop};
    velmo_test::ScopedMainDlgHost host;
    storetest::TestStore store;
    CObjPtr<CExtendedRosterMgr> mgr;
    Parent parent;
    CPhoneBookMngmntListCtrl list;
};

} // namespace

TEST(PhoneBookListCells, ShowTheLastEntryOfEachKindAndTheEmailAsStored)
{
    InitContactModel();
    struct Case {
        const char* what;
        std::vector<Number> numbers;
        std::array<std::u16string, 4> cells; // mobile, home, office, e-mail
    };
    const Case cases[] = {
        {"no numbers: only the name", {}, {u"", u"", u"", u""}},
        {"two mobiles: the later one", {{PHONE_MOBILE, u"+441234567"}, {PHONE_MOBILE, u"+33123456789"}},
         {Formatted(u"+33123456789"), u"", u"", u""}},
        {"an empty number leaves its cell blank", {{PHONE_HOME, u""}, {PHONE_OFFICE, u"+12125550100"}},
         {u"", u"", Formatted(u"+12125550100"), u""}},
        {"the e-mail as stored, valid or not", {{PHONE_OTHER, u"not an address"}}, {u"", u"", u"", u"not an address"}},
        {"other kinds are left out", {{7, u"+4411"}, {-1, u"+4412"}, {PHONE_HOME, u"+4413"}},
         {u"", Formatted(u"+4413"), u"", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CObjPtr<CGUIUser> entry = Entry(u"Anna", c.numbers);
        const auto texts = CPhoneBookMngmntListCtrl::RowTexts(*entry);
        EXPECT_EQ(texts[0], u"Anna");
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(win::Utf16ToUtf8(texts[i + 1]), win::Utf16ToUtf8(c.cells[i])) << "column " << i + 1;
    }
    // A contact that is not a phone-book entry shows the name the GUI shows.
    int created = 0;
    CObjPtr<CGUIUser> velmo = GetOrCreateUser(u"zed@velmo.com", created, true);
    EXPECT_EQ(CPhoneBookMngmntListCtrl::RowName(*velmo), velmo->GetGuiName());
    GetUserDirectory().RemoveAll();
}

TEST_F(PhoneBookList, PopulatedBeforeTheStoreLoadedItStaysEmptyUntilTheNextEvent)
{
    list.Fill(); // the store has no phone book yet: it starts loading it
    EXPECT_TRUE(list.IsPopulated());
    EXPECT_EQ(list.GetItemCount(), 0);
    CObjPtr<CGUIUser> anna = Entry(u"Anna");
    StoreInserted(Users({anna.Get()}).Get());
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"Anna"});
    EXPECT_GE(parent.refreshes, 1);

    // Depopulated, the list hears nothing more and holds no row.
    list.Detach();
    EXPECT_EQ(list.GetItemCount(), 0);
    StoreInserted(Users({Entry(u"Bob").Get()}).Get());
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(PhoneBookList, FollowsInsertsUpdatesAndDeletesByTheContactObject)
{
    list.Fill();
    CObjPtr<CGUIUser> anna = Entry(u"Anna", {{PHONE_HOME, u"+441111"}});
    CObjPtr<CGUIUser> bob = Entry(u"Bob");
    StoreInserted(Users({anna.Get(), bob.Get()}).Get());
    // The same objects again, by insert and by update: no second row.
    StoreInserted(Users({anna.Get()}).Get());
    StoreUpdated(Users({bob.Get()}).Get());
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Anna", u"Bob"}));

    // Another contact of the same name is another row: rows follow objects, not names.
    CObjPtr<CGUIUser> otherAnna = Entry(u"Anna");
    StoreUpdated(Users({otherAnna.Get()}).Get());
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(list.GetItemCount(), 3);

    // A delete of an unknown contact only refreshes.
    const int refreshes = parent.refreshes;
    StoreDeleted(Users({Entry(u"Nobody").Get()}).Get());
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(parent.refreshes, refreshes + 1);

    StoreDeleted(Users({anna.Get(), otherAnna.Get()}).Get());
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"Bob"});
    // A null collection is ignored.
    list.OnDBPhoneBookDelete(nullptr);
    list.OnDBPhoneBookInsert(nullptr);
    EXPECT_EQ(list.GetItemCount(), 1);
}

TEST_F(PhoneBookList, AFullFillKeepsListedRowsAddsNewOnesAndDropsTheRest)
{
    CObjPtr<CGUIUser> anna = Entry(u"anna"), bert = Entry(u"Bert"), cid = Entry(u"Cid"), dora = Entry(u"Dora");
    list.FillFromUsers(Users({anna.Get(), bert.Get(), cid.Get()}).Get());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"anna", u"Bert", u"Cid"}));
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED); // Bert

    // Anna and Cid go, Dora comes; Bert keeps its row (and so its selection).
    list.FillFromUsers(Users({dora.Get(), bert.Get()}).Get());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Bert", u"Dora"}));
    ASSERT_EQ(Selected(), std::vector<int>{0});
    EXPECT_EQ(list.GetContact(0).Get(), bert.Get());
}

TEST_F(PhoneBookList, OnlyTheNameHeaderSortsAndASecondClickReversesIt)
{
    CObjPtr<CGUIUser> bob = Entry(u"Bob"), anna = Entry(u"anna"), cid = Entry(u"Cid");
    list.FillFromUsers(Users({bob.Get(), anna.Get(), cid.Get()}).Get());
    // Every refresh sorts by name, ascending, with the up arrow.
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"anna", u"Bob", u"Cid"}));
    EXPECT_EQ(Arrow(0), HDF_SORTUP);

    for (int column = 1; column < CPhoneBookMngmntListCtrl::kColumns; ++column) {
        ClickHeader(column);
        EXPECT_EQ(Arrow(column), 0) << column;
        EXPECT_EQ(Arrow(0), HDF_SORTUP) << column;
    }
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"anna", u"Bob", u"Cid"}));

    ClickHeader(0);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Cid", u"Bob", u"anna"}));
    EXPECT_EQ(Arrow(0), HDF_SORTDOWN);
    // A refresh keeps the direction.
    StoreInserted(Users({Entry(u"Abe").Get()}).Get());
    list.Fill();
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Cid", u"Bob", u"anna", u"Abe"}));
    ClickHeader(0);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Abe", u"anna", u"Bob", u"Cid"}));
    EXPECT_EQ(Arrow(0), HDF_SORTUP);
}

TEST_F(PhoneBookList, ATypedLetterSelectsTheFirstNameFromTheTopThatBeginsWithIt)
{
    CObjPtr<CGUIUser> anna = Entry(u"Anna"), bert = Entry(u"bert"), bob = Entry(u"Bob");
    list.FillFromUsers(Users({anna.Get(), bert.Get(), bob.Get()}).Get());
    ASSERT_EQ(Names(), (std::vector<std::u16string>{u"Anna", u"bert", u"Bob"}));
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_B, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), std::vector<int>{1});
    // The same letter again starts from the top again.
    QTest::keyClick(&list, Qt::Key_B);
    EXPECT_EQ(Selected(), std::vector<int>{1});
    // A letter that begins no name keeps the selection.
    QTest::keyClick(&list, Qt::Key_Z);
    EXPECT_EQ(Selected(), std::vector<int>{1});
    QTest::keyClick(&list, Qt::Key_A);
    EXPECT_EQ(Selected(), std::vector<int>{0});
}

TEST_F(PhoneBookList, DrawsTheNumbersOnlyInTheirOwnColumns)
{
    CObjPtr<CGUIUser> anna = Entry(u"Anna", {{PHONE_OFFICE, u"+12125550100"}});
    list.FillFromUsers(Users({anna.Get()}).Get());
    list.SetItemState(0, 0, LVIS_SELECTED);
    list.repaint();
    const QImage image = list.grab().toImage();
    RECT row{};
    ASSERT_TRUE(list.GetItemRect(0, &row, LVIR_BOUNDS));
    EXPECT_EQ(row.bottom - row.top, CPhoneBookMngmntListCtrl::kPhoneBookRowHeight);
    // Dark text pixels inside a column's cell.
    const auto inked = [&](int column) {
        RECT cell{};
        EXPECT_TRUE(list.GetSubItemRect(0, column, &cell));
        for (int y = cell.top; y < cell.bottom; ++y)
            for (int x = cell.left; x < cell.right; ++x)
                if (qGray(image.pixel(x, y)) < 100)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(0));
    EXPECT_FALSE(inked(1));
    EXPECT_FALSE(inked(2));
    EXPECT_TRUE(inked(3));
    EXPECT_FALSE(inked(4));
    EXPECT_EQ(list.GetToolTipText(0, 3), Formatted(u"+12125550100"));
    EXPECT_EQ(list.GetToolTipText(0, 0), u"Anna");
    EXPECT_EQ(list.GetToolTipText(0, 5), u"");
}

} // namespace phone_book_list_tests
