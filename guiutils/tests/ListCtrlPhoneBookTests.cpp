#include "guiutils/ListCtrlPhoneBook.h"

#include "SkinTestHelpers.h"
#include "guiutils/ComboBoxPhoneNumbers.h"
#include "model/GUIUsers.h"
#include "model/PhoneNumber.h"
#include "platform/threads/Sync.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "services/GuiTaskQueue.h"
#include "testing/EnvGuard.h"
#include "testing/ScriptedHosts.h"
#include "testing/ServerProcess.h"
#include "testing/SqliteShell.h"
#include "testing/XmlReply.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace list_ctrl_phone_book_tests {

using namespace win::ui;
using namespace skintest;

namespace {

constexpr DWORD kLimit = 20000; // a hang guard, never a timing condition

// The pane (parent) and the window behind it (grandparent): what the list tells each.
class Recorder : public Window {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == CListCtrlPhoneBook::kContactChosen || message == CListCtrlPhoneBook::kRightPressed ||
            message == CListCtrlPhoneBook::kRefreshed || message == WM_COMMAND)
            got.push_back({message, wParam, lParam});
        return Window::WindowProc(message, wParam, lParam);
    }
    std::vector<Message> Of(UINT message) const
    {
        std::vector<Message> out;
        for (const Message& m : got)
            if (m.message == message)
                out.push_back(m);
        return out;
    }
    std::vector<Message> got;
};

// Counts the manager's events (any thread) to wait for them.
class EventWatch : public CExtendedRosterObserver {
public:
    EventWatch() : init(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~EventWatch() override
    {
        DetachAll();
        CloseHandle(init);
    }
    void OnNotify(CEvtBase* event) override
    {
        const WORD type = event->GetType();
        if (type == EVT_XR_DBINIT_DONE)
            SetEvent(init);
        else if (type >= EVT_XR_PHONEBOOK_GET && type <= EVT_XR_PHONEBOOK_DELETE)
            ++events;
        CExtendedRosterObserver::OnNotify(event);
    }
    HANDLE init;
    std::atomic<int> events{0}; // phone-book events: raised on the GUI thread
};

class PhoneBookListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_env.Set("HOME", m_dir.Path() + "/home");
        m_env.Set("XDG_CONFIG_HOME", m_dir.Path() + "/config");
        m_env.Set("XDG_DATA_HOME", m_dir.Path() + "/data");
        win::SetProgramPathForTesting(win::FromNativePath(m_dir.Path() + "/velmo"));
        CRegSettings::SetIniModeFlag(0);
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        m_db = m_dir.Path() + "/ExtendedRoster.db";
        m_mgr = CExtendedRosterMgr::GetInstance();
        m_mgr->Attach(&m_watch);
        m_mgr->OpenDB(win::Utf8ToUtf16(m_db));
        // Raised on the manager's worker: waited for on its event, not on the GUI loop.
        ASSERT_EQ(WaitForSingleObject(m_watch.init, kLimit), WAIT_OBJECT_0);
        Sql("INSERT INTO Phone_Book VALUES (1,'g1','Anna',2);"
            "INSERT INTO Phone_Book_Details VALUES (1,'g1','+15550101',0,1);"
            "INSERT INTO Phone_Book_Details VALUES (1,'g1','+15550102',2,0);"
            "INSERT INTO Phone_Book VALUES (2,'g2','ANDREW',2);"
            "INSERT INTO Phone_Book_Details VALUES (2,'g2','+15550201',1,1);"
            "INSERT INTO Phone_Book VALUES (3,'g3','Joan',2);"
            "INSERT INTO Phone_Book_Details VALUES (3,'g3','+15550301',0,1);");

        grand.resize(400, 300);
        pane.setParent(&grand);
        pane.setGeometry(0, 0, 400, 300);
        list = std::make_unique<CListCtrlPhoneBook>();
        list->setParent(&pane);
        list->setGeometry(0, 0, 250, 20 + 23 * 5);
        list->InsertColumn(0, u"Name", LVCFMT_LEFT, 120);
        list->InsertColumn(1, u"Number", LVCFMT_LEFT, 110);
        list->PreSubclassWindow();
        grand.show();
        Deliver();
    }
    void TearDown() override
    {
        if (list)
            list->DestroyWindow();
        list.reset();
        m_mgr->Detach(&m_watch);
        m_mgr->CloseDB();
        CExtendedRosterMgr::ReleaseInstance();
        m_mgr = nullptr;
        GetSignedInUser()->SetJid(u"");
        CRegSettings::SetIniModeFlag(-1);
        win::SetProgramPathForTesting({});
    }

    std::string Sql(const std::string& script)
    {
        const testsupport::SqliteShellResult r = testsupport::RunSqliteShell(m_db, script);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    // Runs the GUI loop until `count` more phone-book events arrived.
    bool WaitEvents(int before, int count)
    {
        return loop.loop.RunUntil([&] { return m_watch.events.load() >= before + count; }, kLimit);
    }
    // The phone book loaded into the list under `filter`.
    void Load(const std::u16string& filter)
    {
        list->SetFilter(filter);
        const int before = m_watch.events;
        // The first ask starts the load; its end comes as an event through the GUI queue.
        if (!m_mgr->GetPhoneBookUsers()) {
            ASSERT_TRUE(WaitEvents(before, 1));
        }
        list->Reload();
    }
    std::u16string Names() const
    {
        std::u16string out;
        for (int i = 0; i < list->GetItemCount(); ++i)
            out += CListCtrlPhoneBook::ShownName(list->GetContact(i)) + u";";
        return out;
    }
    int RowOf(const std::u16string& name) const
    {
        for (int i = 0; i < list->GetItemCount(); ++i)
            if (CListCtrlPhoneBook::ShownName(list->GetContact(i)) == name)
                return i;
        return -1;
    }
    QPoint NameCell(int row) const { return QPoint(30, list->GetHeaderHeight() + row * 23 + 11); }
    QPoint NumberCell(int row) const { return QPoint(160, list->GetHeaderHeight() + row * 23 + 11); }

    GuiLoopScope loop;
    GuiTaskQueue m_queue{loop.loop}; // the manager's results reach the GUI thread through it
    testsupport::TempFolder m_dir{"velmo-phonebooklist"};
    testsupport::EnvGuard m_env;
    std::string m_db;
    EventWatch m_watch;
    CObjPtr<CExtendedRosterMgr> m_mgr;
    Recorder grand;
    Recorder pane;
    std::unique_ptr<CListCtrlPhoneBook> list;
};

} // namespace

TEST(PhoneBookFilter, NamesStartingWithTheFilterCaseBlind)
{
    struct Case {
        std::u16string filter;
        std::u16string shown;
    } cases[] = {{u"an", u"ANDREW;Anna;"}, {u"AN", u"ANDREW;Anna;"}, {u"jo", u"Joan;"}, {u"", u"ANDREW;Anna;Joan;"},
                 {u"x", u""}, {u"Annas", u""}};
    GuiLoopScope loop;
    for (const Case& c : cases) {
        CListCtrlPhoneBook list;
        list.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
        list.SetFilter(c.filter);
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        int id = 1;
        for (const char16_t* name : {u"Joan", u"Anna", u"ANDREW"})
            users->SetAt(std::u16string(name), CGUIUser::Create(false, true, name, id++, u"g"));
        list.SetContacts(users.Get());
        std::u16string shown;
        for (int i = 0; i < list.GetItemCount(); ++i)
            shown += CListCtrlPhoneBook::ShownName(list.GetContact(i)) + u";";
        EXPECT_EQ(shown, c.shown) << win::Utf16ToUtf8(c.filter);
        list.DestroyWindow();
    }
}

TEST_F(PhoneBookListTest, FollowsTheDatabaseThroughInsertsDefaultChangesAndDeletes)
{
    Load(u"an");
    EXPECT_EQ(Names(), u"ANDREW;Anna;");
    Deliver();
    EXPECT_FALSE(pane.Of(CListCtrlPhoneBook::kRefreshed).empty());

    // A contact added in the database: its row comes in order.
    const int before = m_watch.events;
    CObjPtr<CGUIUser> andy = CGUIUser::Create(false, true, u"Andy", -1, u"g4");
    CObjPtr<CGUIUser::CUserExtraData> number(new CGUIUser::CUserExtraData);
    number->m_sNumber = u"+15550401";
    number->m_nType = 0;
    number->m_bIsDefault = 1;
    andy->m_ExtraData.Add(number);
    CObjPtr<CGUIUsers> sent(new CGUIUsers);
    sent->SetAt(u"g4", andy);
    auto reply = testsupport::ParseReply("<r><phone_version>5</phone_version><item><id>4</id><guid>g4</guid></item></r>");
    ComQIPtr<NETUtils::IXmlElement> root = reply.Get();
    m_mgr->DBPhoneBookInsert(root.Get(), sent.Get());
    ASSERT_TRUE(WaitEvents(before, 1));
    EXPECT_EQ(Names(), u"ANDREW;Andy;Anna;");

    // Anna's number cell opens the chooser with both numbers, the default selected.
    const int anna = RowOf(u"Anna");
    Click(list.get(), NumberCell(anna));
    Deliver();
    CComboBoxPhoneNumbers* chooser = list->GetChooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->GetCount(), 2);
    EXPECT_TRUE(chooser->isVisible());
    std::u16string mobile, office;
    FormatPhoneNumber(u"+15550101", mobile);
    FormatPhoneNumber(u"+15550102", office);
    EXPECT_EQ(chooser->GetLBText(0), u"Mobile " + mobile);
    EXPECT_EQ(chooser->GetLBText(1), u"Office " + office);
    EXPECT_EQ(chooser->GetCurSel(), 0);
    EXPECT_TRUE(grand.Of(CListCtrlPhoneBook::kContactChosen).empty()) << "the chooser took the click";

    // The default again: nothing stored, the same contact reported.
    CGUIUser* annaContact = list->GetContact(anna);
    chooser->ShowDropDown(FALSE); // the list closes: the chooser tells the list
    EXPECT_FALSE(chooser->isVisible());
    ASSERT_EQ(grand.Of(CListCtrlPhoneBook::kContactChosen).size(), 1u);
    EXPECT_EQ(grand.Of(CListCtrlPhoneBook::kContactChosen)[0].wParam, reinterpret_cast<WPARAM>(annaContact));
    const std::string details = "SELECT phone_book_data, is_default FROM Phone_Book_Details WHERE phone_book_guid='g1' "
                                "ORDER BY phone_book_data;";
    EXPECT_EQ(Sql(details), "+15550101|1\n+15550102|0\n");

    // The office number: stored as the default through the manager, the clone reported.
    Click(list.get(), NumberCell(anna));
    Deliver();
    chooser->SetCurSel(1);
    const int beforeUpdate = m_watch.events;
    grand.got.clear();
    chooser->ShowDropDown(FALSE);
    ASSERT_TRUE(WaitEvents(beforeUpdate, 1));
    EXPECT_EQ(Sql(details), "+15550101|0\n+15550102|1\n");
    ASSERT_EQ(grand.Of(CListCtrlPhoneBook::kContactChosen).size(), 1u);
    EXPECT_NE(grand.Of(CListCtrlPhoneBook::kContactChosen)[0].wParam, reinterpret_cast<WPARAM>(annaContact));
    EXPECT_EQ(Names(), u"ANDREW;Andy;Anna;");
    ASSERT_TRUE(list->GetContact(RowOf(u"Anna"))->GetDefaultExtraData());
    EXPECT_EQ(list->GetContact(RowOf(u"Anna"))->GetDefaultExtraData()->m_nType, 2);

    // Deleted in the database: the row goes and the window behind the pane hears of it with no contact.
    grand.got.clear();
    const int beforeDelete = m_watch.events;
    CObjPtr<CGUIUsers> gone(new CGUIUsers);
    gone->SetAt(u"2", CObjPtr<CGUIUser>(list->GetContact(RowOf(u"ANDREW"))));
    m_mgr->DBPhoneBookDelete(nullptr, gone.Get());
    ASSERT_TRUE(WaitEvents(beforeDelete, 1));
    EXPECT_EQ(Names(), u"Andy;Anna;");
    EXPECT_EQ(Sql("SELECT count(*) FROM Phone_Book WHERE phone_book_guid='g2';"), "0\n");
    ASSERT_EQ(grand.Of(CListCtrlPhoneBook::kContactChosen).size(), 1u);
    EXPECT_EQ(grand.Of(CListCtrlPhoneBook::kContactChosen)[0].wParam, 0u);
}

TEST_F(PhoneBookListTest, ClicksKeysAndTheUpdateWindowFirst)
{
    Load(u"");
    ASSERT_EQ(Names(), u"ANDREW;Anna;Joan;");
    // One number: a click on its cell only reports the contact; a double click says so.
    const int joan = RowOf(u"Joan");
    Click(list.get(), NumberCell(joan));
    Deliver();
    EXPECT_FALSE(list->GetChooser()->isVisible());
    auto chosen = grand.Of(CListCtrlPhoneBook::kContactChosen);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].wParam, reinterpret_cast<WPARAM>(list->GetContact(joan)));
    EXPECT_EQ(chosen[0].lParam, 0);
    EXPECT_EQ(list->GetCurrentRow(), joan);
    DoubleClick(list.get(), NameCell(joan));
    EXPECT_EQ(grand.Of(CListCtrlPhoneBook::kContactChosen).back().lParam, 1);

    // Keys: Delete goes to the pane as its command, Enter reports nothing, Up moves the current row.
    grand.got.clear();
    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_Delete);
    ASSERT_EQ(pane.Of(WM_COMMAND).size(), 1u);
    EXPECT_EQ(pane.Of(WM_COMMAND)[0].wParam, CListCtrlPhoneBook::kDeleteCommand);
    QTest::keyClick(list.get(), Qt::Key_Return);
    EXPECT_TRUE(grand.Of(CListCtrlPhoneBook::kContactChosen).empty());
    QTest::keyClick(list.get(), Qt::Key_Up);
    EXPECT_EQ(list->GetCurrentRow(), joan - 1);
    ASSERT_EQ(grand.Of(CListCtrlPhoneBook::kContactChosen).size(), 1u);
    EXPECT_EQ(grand.Of(CListCtrlPhoneBook::kContactChosen)[0].wParam, reinterpret_cast<WPARAM>(list->GetContact(joan - 1)));

    // A right press: the pane hears it.
    QTest::mousePress(grand.windowHandle(), Qt::RightButton, {}, At(list.get(), NameCell(0)));
    QTest::mouseRelease(grand.windowHandle(), Qt::RightButton, {}, At(list.get(), NameCell(0)));
    Deliver();
    ASSERT_EQ(pane.Of(CListCtrlPhoneBook::kRightPressed).size(), 1u);
    EXPECT_EQ(pane.Of(CListCtrlPhoneBook::kRightPressed)[0].lParam, 1);

    // While the phone-book update window must be shown, a click only brings it up.
    velmo_test::ScopedMainDlgHost host;
    host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
    host.phoneBookAnswer = 1;
    grand.got.clear();
    Click(list.get(), NumberCell(RowOf(u"Anna")));
    Deliver();
    EXPECT_EQ(host.phoneBookOffers, 1);
    EXPECT_TRUE(grand.Of(CListCtrlPhoneBook::kContactChosen).empty());
    EXPECT_FALSE(list->GetChooser()->isVisible());
}

TEST_F(PhoneBookListTest, PaintsDarkRowsKindPicturesArrowsAndTheHeaderWhoseTitleReversesTheOrder)
{
    Load(u"");
    list->SetItemState(RowOf(u"Joan"), LVIS_SELECTED, LVIS_SELECTED);
    Deliver();
    QImage shot = list->grab().toImage();
    const int top = list->GetHeaderHeight();
    auto rowY = [&](int row) { return top + row * 23; };
    const int anna = RowOf(u"Anna"), andrew = RowOf(u"ANDREW"), joan = RowOf(u"Joan");
    EXPECT_TRUE(Near(shot.pixel(100, rowY(andrew)), QColor(0x33, 0x33, 0x33)));     // the gap above
    EXPECT_TRUE(Near(shot.pixel(100, rowY(andrew) + 1), QColor(0x48, 0x48, 0x48))); // the row's band
    EXPECT_TRUE(Near(shot.pixel(100, rowY(joan) + 8), QColor(0x61, 0x61, 0x61)));   // selected
    EXPECT_TRUE(Near(shot.pixel(100, rowY(joan) + 2), QColor(0x99, 0x99, 0x99)));   // its outline
    // Kind pictures: Anna mobile (cell 0), ANDREW home (cell 1), at the number cell's left.
    EXPECT_TRUE(Near(shot.pixel(120 - 2 + 8, rowY(anna) + 4 + 7), FrameColour(CListCtrlPhoneBook::kKindPicture, 0)));
    EXPECT_TRUE(Near(shot.pixel(120 - 2 + 8, rowY(andrew) + 4 + 7), FrameColour(CListCtrlPhoneBook::kKindPicture, 1)));
    // The drop arrow only for Anna's two numbers.
    EXPECT_TRUE(Near(shot.pixel(230 - 19 + 7, rowY(anna) + 3 + 8), FrameColour(CListCtrlPhoneBook::kArrowPicture, 0)));
    EXPECT_TRUE(Near(shot.pixel(230 - 19 + 7, rowY(andrew) + 3 + 8), QColor(0x48, 0x48, 0x48)));
    // Below the rows.
    EXPECT_TRUE(Near(shot.pixel(100, rowY(4) + 5), QColor(0x33, 0x33, 0x33)));

    // The header: dark band, the normal arrow; a title click reverses names and arrow, twice.
    CHeaderCtrlEx& header = list->GetHeaderEx();
    const RECT arrow = header.GetArrowRect();
    const QPoint arrowPixel(arrow.left + 4, arrow.top + 2);
    QImage band = list->GetHeaderCtrl()->grab().toImage();
    EXPECT_TRUE(Near(band.pixel(60, 2), QColor(0x4F, 0x4F, 0x4F)));
    EXPECT_TRUE(Near(band.pixel(60, 18), QColor(0x72, 0x72, 0x72)));
    EXPECT_TRUE(Near(band.pixel(arrowPixel), FrameColour(CHeaderCtrlEx::kNormalArrowPicture, 0)));
    struct Step {
        std::u16string names;
        unsigned picture;
    } steps[] = {{u"Joan;Anna;ANDREW;", CHeaderCtrlEx::kReversedArrowPicture},
                 {u"ANDREW;Anna;Joan;", CHeaderCtrlEx::kNormalArrowPicture}};
    for (const Step& s : steps) {
        // Hovering a row first: the list lets the pointer go again over the header.
        Move(list.get(), NameCell(0));
        Move(list->GetHeaderCtrl(), QPoint(20, 8));
        Click(list->GetHeaderCtrl(), QPoint(20, 8));
        EXPECT_EQ(Names(), s.names);
        Deliver();
        band = list->GetHeaderCtrl()->grab().toImage();
        EXPECT_TRUE(Near(band.pixel(arrowPixel), FrameColour(s.picture, 0))) << s.picture;
    }
    // A second-column title click sorts nothing; the dividers do not move.
    Click(list->GetHeaderCtrl(), QPoint(160, 8));
    EXPECT_EQ(Names(), u"ANDREW;Anna;Joan;");
    Press(list->GetHeaderCtrl(), QPoint(120, 8));
    Move(list->GetHeaderCtrl(), QPoint(150, 8));
    Release(list->GetHeaderCtrl(), QPoint(150, 8));
    EXPECT_EQ(list->GetColumnWidth(0), 120);
}

TEST_F(PhoneBookListTest, HoverTipNamesTheDefaultNumberAndADestroyedListHearsNoMore)
{
    Load(u"");
    const int anna = RowOf(u"Anna");
    std::u16string mobile;
    FormatPhoneNumber(u"+15550101", mobile);
    EXPECT_EQ(list->GetToolTipText(anna), u"Anna\r\nMobile: " + mobile);
    EXPECT_EQ(list->GetToolTipText(99), u"");
    Move(list.get(), NameCell(anna) + QPoint(5, 0));
    Move(list.get(), NameCell(anna));
    EXPECT_EQ(list->GetHoverRow(), anna);
    EXPECT_EQ(list->GetToolTip().ShownText(), u"Anna\r\nMobile: " + mobile);
    EXPECT_EQ(list->GetToolTip().GetMaxTipWidth(), 300);

    // Destroyed: detached, so the database's events reach only the others.
    CObjPtr<CGUIUser> kept(list->GetContact(anna));
    list->DestroyWindow();
    EXPECT_EQ(list->GetItemCount(), 0);
    grand.got.clear();
    const int before = m_watch.events;
    CObjPtr<CGUIUsers> gone(new CGUIUsers);
    gone->SetAt(u"1", kept);
    m_mgr->DBPhoneBookDelete(nullptr, gone.Get());
    ASSERT_TRUE(WaitEvents(before, 1));
    EXPECT_TRUE(grand.Of(CListCtrlPhoneBook::kContactChosen).empty());
}

} // namespace list_ctrl_phone_book_tests
