// The dialled-numbers list over a real extended-roster store (ExtendedRoster.db filled with the sqlite3
// shell), its calls through the scripted main window, what it draws, and the two pop-ups: the dialled
// numbers and the countries. Skin pictures are flat colours made from their numbers, so a pixel tells
// which picture and cell was drawn.
#include "model/CountryTable.h"
#include "model/ExtendedRosterItems.h"
#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/PhoneNumber.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "rosterui/CountriesSelectionDlg.h"
#include "rosterui/ListCtrlDialedNumbers.h"
#include "runtime/ThreadCtx.h"
#include "services/GuiTaskQueue.h"
#include "rosterui/tests/PictureProbes.h"
#include "testing/ScriptedHosts.h"
#include "testing/SqliteShell.h"

#include <QCollator>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace dialed_numbers_tests {

using namespace model_tests;
using namespace win::ui;

namespace {

constexpr DWORD kLimit = 20000; // a hang guard, never a timing condition

using picture_probes::Colour;
using picture_probes::Near;
using picture_probes::Skin;

// Whether some pixel of the area is near the colour.
bool AnyNear(const QImage& image, const QRect& area, QColor colour, int tolerance)
{
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y)
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x)
            if (Near(QColor(image.pixel(x, y)), colour, tolerance))
                return true;
    return false;
}

QImage Grab(QWidget* w)
{
    w->repaint();
    return w->grab().toImage();
}

// The windows above the list: what each hears. A picked entry's reference is given back here, as the
// dialer does.
class Recorder : public Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_DIALED_NUMBER_PICKED) {
            ++picked;
            if (auto* entry = reinterpret_cast<CAObject*>(lParam))
                entry->ReleaseObj();
        } else if (message == WM_DIALER_LIST_CHANGED) {
            ++changed;
        } else if (message == WM_HISTORY_LIST_KEY || message == WM_DIALER_LIST_MENU) {
            keys.push_back({message, static_cast<int>(wParam)});
        } else if (message == WM_COUNTRY_SELECTED) {
            countries.push_back(static_cast<int>(wParam));
        } else if (message == kMarker) {
            ++markers;
        }
        return Window::WindowProc(message, wParam, lParam);
    }
    static constexpr UINT kMarker = 0x8FFF; // posted last: what was posted before it has arrived
    int markers = 0;
    int picked = 0;
    int changed = 0;
    std::vector<std::pair<UINT, int>> keys;
    std::vector<int> countries;
};

class HistoryOwner : public IHistoryDlgOwner {
public:
    void OnHistoryDlgClosed(CLastDialedNumber* entry) override
    {
        ++closes;
        if (entry) {
            numbers.push_back(entry->m_sNumber);
            entry->ReleaseObj();
        }
    }
    int closes = 0;
    std::vector<std::u16string> numbers;
};

// The process's store on a database of the test's own, the main window scripted, a GUI loop.
class DialedList : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        SetProcessGuiLoop(&m_loop);
        InitContactModel();
        GetUserDirectory().RemoveAll();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        m_db = m_dir + "/user/ExtendedRoster.db";
        fs::create_directories(m_dir + "/user");
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        m_mgr = CExtendedRosterMgr::GetInstance();
        m_mgr->OpenDB(win::Utf8ToUtf16(m_db));
        Drain();
    }
    void TearDown() override
    {
        // Picks posted to the window above come back with their references before it goes.
        grand.PostMessage(Recorder::kMarker);
        EXPECT_TRUE(Until([&] { return grand.markers > 0; }));
        if (list)
            list->DestroyWindow();
        list.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_mgr->CloseDB();
        CExtendedRosterMgr::ReleaseInstance();
        m_mgr = nullptr;
        GetUserDirectory().RemoveAll();
        GetSignedInUser()->SetJid(u"");
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
        SetProcessGuiLoop(nullptr);
        HomeFixture::TearDown();
    }
    void Drain()
    {
        ComPtr<CExtendedRosterTaskSync> t(new CExtendedRosterTaskSync(CExtendedRosterMgr::GetInstance()));
        ASSERT_TRUE(t->PushAndWait(kLimit));
    }
    std::string Sql(const std::string& script)
    {
        const testsupport::SqliteShellResult r = testsupport::RunSqliteShell(m_db, script);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    // Rows of the table: dial times in and around one second (FILETIME ticks of 100 ns), the number
    // kinds cycling through -1, 0 to 3 and 7; row i has number "+1555000" i.
    void FillTable(int rows)
    {
        static const int kinds[] = {-1, 0, 1, 2, 3, 7};
        std::string script = "BEGIN;";
        for (int i = 0; i < rows; ++i)
            script += "INSERT INTO Last_Dialed_Numbers VALUES ('',''," + std::string("'+1555000") +
                      std::to_string(i) + "'," + std::to_string(10000000 + (i - rows / 2) * 3) + "," +
                      std::to_string(kinds[i % 6]) + ");";
        Sql(script + "COMMIT;");
    }
    // The list in a pane of a window, three columns as the utilities panel sets them.
    void MakeList(int height = 34 * 6)
    {
        grand.resize(400, 400);
        pane.setParent(&grand);
        pane.setGeometry(0, 0, 400, 400);
        list = std::make_unique<CListCtrlDialedNumbers>(true, false);
        list->setParent(&pane);
        list->setGeometry(0, 0, 240, height);
        list->PreSubclassWindow();
        list->InsertColumn(0, u"", LVCFMT_LEFT, 26);
        list->InsertColumn(1, u"", LVCFMT_LEFT, 110);
        list->InsertColumn(2, u"", LVCFMT_LEFT, 100);
        grand.show();
        QCoreApplication::processEvents();
    }
    bool Until(const std::function<bool()>& done) { return m_loop.RunUntil(done, kLimit); }
    std::vector<uint64_t> ShownTimes() const
    {
        std::vector<uint64_t> times;
        for (int i = 0; i < list->GetItemCount(); ++i)
            times.push_back(list->GetEntry(i)->m_nDialTime);
        return times;
    }
    QPoint RowPoint(int row) const { return QPoint(60, row * 34 + 17); }

    QtLoop m_loop;
    GuiTaskQueue m_queue{m_loop};
    velmo_test::ScopedMainDlgHost host;
    std::string m_db;
    CObjPtr<CExtendedRosterMgr> m_mgr;
    Recorder grand;
    Recorder pane;
    std::unique_ptr<CListCtrlDialedNumbers> list;
};

} // namespace

TEST_F(DialedList, ShowsTheStoredHistoryNewestFirstAndDropsTrimmedNumbersAtOnce)
{
    FillTable(60);
    MakeList();
    list->LoadHistory(); // none cached yet: the store reads it and the rows follow
    ASSERT_TRUE(Until([&] { return list->GetItemCount() == 60; }));
    std::vector<uint64_t> times = ShownTimes();
    EXPECT_TRUE(std::is_sorted(times.rbegin(), times.rend()));
    EXPECT_EQ(times.front(), 10000000u + 29 * 3);
    ASSERT_TRUE(Until([&] { return pane.changed >= 1; }));

    // A call again from the oldest row: the store keeps the newest 50 and the list follows at once.
    const int oldest = 59;
    list->EnsureVisible(oldest, FALSE);
    QRect cell;
    {
        RECT r{};
        ASSERT_TRUE(list->GetItemRect(oldest, &r, LVIR_BOUNDS));
        cell = QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    QTest::mouseDClick(list.get(), Qt::LeftButton, {}, QPoint(60, cell.center().y()));
    ASSERT_EQ(host.callPhoneNumber.size(), 1u);
    EXPECT_EQ(host.callPhoneNumber[0].number, u"+15550000"); // the first row of the table
    ASSERT_TRUE(Until([&] { return list->GetItemCount() == 50 && list->GetEntry(0)->m_sNumber == u"+15550000"; }));
    Drain();
    std::string table = Sql("SELECT dial_time FROM Last_Dialed_Numbers ORDER BY dial_time DESC;");
    std::string shown;
    for (uint64_t t : ShownTimes())
        shown += std::to_string(t) + "\n";
    EXPECT_EQ(shown, table);
}

TEST_F(DialedList, CallsAgainWithTheStoredNameOrTheNameOfWhoHasTheNumber)
{
    // A contact of the list with a mobile number, a phone-book entry with another.
    int created = 0;
    CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.com", created, true);
    bob->SetDisplayName(u"Bob Jones");
    bob->m_sMobilePhone = u"+15550001";
    bob->m_dwSubscription = 3;
    Sql("INSERT INTO Phone_Book VALUES (1,'g1','Pat Book',2);"
        "INSERT INTO Phone_Book_Details VALUES (1,'g1','+15550002',0,1);"
        "INSERT INTO Last_Dialed_Numbers VALUES ('','  Ann  ','+15550003',300,1);"
        "INSERT INTO Last_Dialed_Numbers VALUES ('','','+15550001',200,0);"
        "INSERT INTO Last_Dialed_Numbers VALUES ('','','+15550002',100,2);");
    MakeList();
    list->LoadHistory();
    ASSERT_TRUE(Until([&] { return list->GetItemCount() == 3; }));

    struct Case {
        int row;
        std::u16string name;
    } cases[] = {{0, u"Ann"}, {2, u"Bob Jones"}, {4, u"Pat Book"}}; // each call puts a row on top
    for (const Case& c : cases) {
        host.callPhoneNumber.clear();
        QTest::mouseDClick(list.get(), Qt::LeftButton, {}, RowPoint(c.row));
        ASSERT_EQ(host.callPhoneNumber.size(), 1u) << c.row;
        EXPECT_EQ(host.callPhoneNumber[0].name, c.name) << c.row;
        // The list parents the main window's message boxes while the call is placed.
        EXPECT_EQ(host.callPhoneNumber[0].messageBoxParent, list->GetSafeHwnd());
        ASSERT_TRUE(Until([&] { return list->GetItemCount() == 4 + (&c - cases); }));
    }
    // Enter calls the current row with its stored name: no look-up, no message-box parent.
    host.callPhoneNumber.clear();
    QTest::mouseClick(list.get(), Qt::LeftButton, {}, RowPoint(4)); // the stored "+15550001"
    ASSERT_EQ(list->GetEntry(4)->m_sNumber, u"+15550001");
    QTest::keyClick(list.get(), Qt::Key_Return);
    ASSERT_EQ(host.callPhoneNumber.size(), 1u);
    EXPECT_EQ(host.callPhoneNumber[0].name, u"");
    EXPECT_EQ(host.callPhoneNumber[0].messageBoxParent, nullptr);
    QTest::keyClick(list.get(), Qt::Key_Delete);
    ASSERT_TRUE(Until([&] { return pane.keys.size() >= 2; }));
    EXPECT_EQ(pane.keys[0], (std::pair<UINT, int>{WM_HISTORY_LIST_KEY, 1}));
    EXPECT_EQ(pane.keys[1], (std::pair<UINT, int>{WM_HISTORY_LIST_KEY, 2}));
}

TEST_F(DialedList, RowsShowTheirKindPictureSelectionAndTips)
{
    FillTable(6); // kinds -1, 0, 1, 2, 3, 7 from the oldest row up
    MakeList();
    list->LoadHistory();
    ASSERT_TRUE(Until([&] { return list->GetItemCount() == 6; }));
    QTest::mouseClick(list.get(), Qt::LeftButton, {}, RowPoint(1));
    // The pick reaches the window above the pane with a reference (given back by the recorder).
    grand.PostMessage(Recorder::kMarker);
    ASSERT_TRUE(Until([&] { return grand.markers > 0; }));
    EXPECT_GE(grand.picked, 1); // one a state change of the row
    const QImage shot = Grab(list.get());
    for (int row = 0; row < 6; ++row) {
        const int kind = list->GetEntry(row)->m_nNumberType;
        const int cell = kind < 0 || kind > 3 ? 3 : kind;
        // The picture's centre in column 0.
        EXPECT_PIXEL(shot, 13, row * 34 + 17, Skin(CListCtrlDialedNumbers::kKindStrip, cell)) << "kind " << kind;
        // Inside the row's frame, below the texts: the selected row's fill, else the plain one.
        EXPECT_PIXEL(shot, 4, row * 34 + 30, Colour(row == 1 ? list->m_crSelectedBottom : list->m_crRowFill));
    }
    // Tips: the name and number on two lines; the date on one; nothing for tool 0.
    CLastDialedNumber* first = list->GetEntry(0);
    first->m_sName = std::u16string(400, u'x');
    std::u16string number;
    FormatPhoneNumber(first->m_sNumber, number);
    EXPECT_EQ(list->GetToolTipText(0, 1), std::u16string(400, u'x') + u" \r\n" + number);
    EXPECT_EQ(list->ToolText(1 + 1).size(), static_cast<size_t>(CListCtrlDialedNumbers::kTipChars));
    const std::u16string date = list->GetToolTipText(0, 2);
    EXPECT_FALSE(date.empty());
    EXPECT_EQ(date.find(u'\n'), std::u16string::npos);
    EXPECT_EQ(list->ToolText(0), u"");
    EXPECT_EQ(list->GetToolTipText(0, 0), u"");
}

TEST_F(DialedList, TheAdjustedColumnFollowsTheScrollBarOncePerChange)
{
    FillTable(5);
    MakeList(34 * 3);
    list->m_nAdjustedColumn = 2;
    list->m_nWidthWithScrollBar = 78;
    list->m_nWidthWithoutScrollBar = 95;
    list->LoadHistory();
    ASSERT_TRUE(Until([&] { return list->GetItemCount() == 5; }));
    EXPECT_EQ(list->GetColumnWidth(2), 78);
    for (int height : {34 * 5, 34 * 6, 34 * 2}) {
        list->SetColumnWidth(2, 50); // a width only a change of the bar replaces
        list->resize(240, height);
        QCoreApplication::processEvents();
        EXPECT_EQ(list->GetColumnWidth(2), height == 34 * 5 ? 95 : height == 34 * 6 ? 50 : 78) << height;
    }
}

TEST_F(DialedList, HistoryPopupShowsItsEmptyPictureThenRowsThatArriveAndReportsThePickOnce)
{
    HistoryOwner owner;
    QPointer<CCountriesHistoryDlg> popup = new CCountriesHistoryDlg(&owner, 500, 400);
    ASSERT_TRUE(popup->Create());
    ASSERT_TRUE(Until([&] { return popup->isVisible(); }));
    EXPECT_EQ(popup->height(), CCountriesHistoryDlg::kEmptyHeight);
    EXPECT_EQ(popup->width(), CCountriesHistoryDlg::kWidth);
    EXPECT_EQ(popup->y(), 400 - 74 - 2);
    EXPECT_FALSE(popup->GetList().isVisible());
    QImage shot = Grab(popup.data());
    EXPECT_PIXEL(shot, 20, 30, Skin(CCountriesHistoryDlg::kEmptyPicture));
    EXPECT_PIXEL(shot, 0, 0, QColor(0x97, 0x97, 0x97));

    // A number dialled while it is open: the list shows and the pop-up takes its height.
    CObjPtr<CLastDialedNumber> n(new CLastDialedNumber);
    n->m_sNumber = u"+15550009";
    m_mgr->DBLastDialedNumberInsert(n.Get());
    ASSERT_TRUE(Until([&] { return popup->GetList().isVisible() && popup->height() == 36; }));
    EXPECT_EQ(popup->y(), 400 - 36 - 2);
    // A click on the row picks it and closes the pop-up.
    QTest::mouseClick(&popup->GetList(), Qt::LeftButton, {}, QPoint(60, 17));
    ASSERT_TRUE(Until([&] { return owner.closes > 0; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(owner.closes, 1);
    EXPECT_EQ(owner.numbers, std::vector<std::u16string>{u"+15550009"});
    // The row's and the pick's references came back (a reference kept would show as a leak).
}

TEST_F(DialedList, HistoryPopupOfSixRowsScrollsAndEscapeReportsNothingPicked)
{
    FillTable(6);
    m_mgr->GetLastDialedNumbers(); // the history read before the pop-up opens
    Drain();
    ASSERT_TRUE(m_mgr->GetLastDialedNumbers());
    HistoryOwner owner;
    QPointer<CCountriesHistoryDlg> popup = new CCountriesHistoryDlg(&owner, 500, 100);
    ASSERT_TRUE(popup->Create());
    EXPECT_EQ(popup->height(), CCountriesHistoryDlg::kMaxHeight);
    EXPECT_EQ(popup->y(), 100 + 24); // no room above the anchor
    EXPECT_EQ(popup->GetList().GetColumnWidth(2), 78);
    QTest::keyClick(&popup->GetList(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(owner.closes, 1);
    EXPECT_TRUE(owner.numbers.empty());
}

// ---- the country pop-up ----

namespace {

class CountryPopup : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProcessGuiLoop(&m_loop);
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.creditDestinations = {u"1", u"44"};
        picker.resize(100, 30);
        picker.show();
    }
    void TearDown() override
    {
        if (popup)
            popup->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetProcessGuiLoop(nullptr);
    }
    void Open(bool markAll, bool acceptAny = false)
    {
        popup = new CCountriesSelectionDlg(picker.GetSafeHwnd(), true, acceptAny, markAll, 20, 20);
        ASSERT_TRUE(popup->Create());
        list = &popup->GetList();
        QCoreApplication::processEvents();
    }
    std::u16string Text(int row) const { return list->GetItemText(row, 0); }
    int Selected() const { return list->GetNextItem(-1, LVNI_SELECTED); }
    QPoint RowPoint(int row)
    {
        list->EnsureVisible(row, FALSE);
        RECT r{};
        EXPECT_TRUE(list->GetItemRect(row, &r, LVIR_BOUNDS));
        return QPoint(40, (r.top + r.bottom) / 2);
    }

    QtLoop m_loop;
    velmo_test::ScopedMainDlgHost host;
    Recorder picker;
    QPointer<CCountriesSelectionDlg> popup;
    CCountriesSelectionList* list = nullptr;
};

} // namespace

TEST_F(CountryPopup, CountriesTheCreditReachesComeFirstAndTheOthersAreGrey)
{
    Open(false);
    ASSERT_EQ(list->GetItemCount(), kCountryCount);
    int marked = 0;
    while (marked < kCountryCount && CCountriesSelectionList::IsMarked(Text(marked)))
        ++marked;
    EXPECT_GE(marked, 3); // Canada, the United Kingdom, the United States at least
    QCollator collator{QLocale(QStringLiteral("en"))};
    for (int i = 0; i < kCountryCount; ++i) {
        const int index = static_cast<int>(list->GetItemData(i));
        const std::u16string code(GetCountryRow(static_cast<uint32_t>(index))->dialCode);
        EXPECT_EQ(i < marked, code == u"1" || code == u"44") << index;
        if (i + 1 < kCountryCount && i + 1 != marked) {
            EXPECT_LE(collator.compare(QString::fromStdU16String(Text(i)), QString::fromStdU16String(Text(i + 1))), 0)
                << i;
        }
    }
    // The hot row is framed only when it may be chosen; unmarked names are grey.
    QTest::mouseMove(list, RowPoint(0));
    QImage shot = Grab(list);
    RECT r{};
    list->GetItemRect(0, &r, LVIR_BOUNDS);
    EXPECT_PIXEL(shot, r.left + 2, r.top + 2, Colour(CCountriesSelectionList::kHotFrame));
    EXPECT_PIXEL(shot, r.right - 10, r.top + 5, Colour(CCountriesSelectionList::kHotFill));
    const QPoint grey = RowPoint(marked);
    QTest::mouseMove(list, grey);
    shot = Grab(list);
    list->GetItemRect(marked, &r, LVIR_BOUNDS);
    EXPECT_PIXEL(shot, r.left + 2, r.top + 2, Colour(CCountriesSelectionList::kBackground));
    const QRect name(r.left + 30, r.top, 60, r.bottom - r.top);
    EXPECT_TRUE(AnyNear(shot, name, Colour(CCountriesSelectionList::kGreyText), 6));
    EXPECT_FALSE(AnyNear(shot, name, QColor(0, 0, 0), 30));

    // A click on a grey row chooses nothing and leaves the pop-up open; on a marked row it chooses.
    QTest::mouseClick(list, Qt::LeftButton, {}, RowPoint(marked));
    EXPECT_TRUE(picker.countries.empty());
    EXPECT_FALSE(popup.isNull());
    const int chosen = static_cast<int>(list->GetItemData(1));
    QTest::mouseClick(list, Qt::LeftButton, {}, RowPoint(1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(picker.countries, std::vector<int>{chosen});
}

TEST_F(CountryPopup, TypedLettersWalkTheirCountriesAndEnterOrEscapeReportOnce)
{
    Open(true);
    std::vector<int> cRows;
    for (int i = 0; i < list->GetItemCount(); ++i)
        if (Text(i).size() > 1 && (Text(i)[1] == u'C' || Text(i)[1] == u'c'))
            cRows.push_back(i);
    ASSERT_GT(cRows.size(), 2u);
    std::vector<int> walked;
    for (size_t i = 0; i <= cRows.size(); ++i) {
        QTest::keyClick(list, Qt::Key_C, i % 2 ? Qt::ShiftModifier : Qt::NoModifier); // c and C alike
        walked.push_back(Selected());
    }
    std::vector<int> expected = cRows;
    expected.push_back(cRows.front()); // after the last it wraps
    EXPECT_EQ(walked, expected);
    // A letter no name begins with keeps the row.
    QTest::keyClick(list, Qt::Key_X);
    EXPECT_EQ(Selected(), cRows.front());
    // Enter chooses the found row: reported once, the pop-up gone.
    const int found = static_cast<int>(list->GetItemData(cRows.front()));
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(picker.countries, std::vector<int>{found});

    // Escape: no country, reported once.
    picker.countries.clear();
    Open(true);
    QTest::keyClick(list, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(picker.countries, std::vector<int>{-2});
}

TEST(CountryPopupPlace, OpensInsideTheWorkAreaBesideItsAnchor)
{
    const RECT work{0, 0, 1000, 700};
    struct Case {
        bool below;
        int x, y;
        RECT expected;
    } cases[] = {
        {true, 100, 300, {100, 300, 207, 466}},   // room below
        {true, 100, 650, {100, 460, 207, 626}},   // bottom edge: above, 190 over the anchor
        {false, 100, 400, {100, 232, 207, 398}},  // room above
        {false, 100, 50, {100, 74, 207, 240}},    // top edge: below, 24 under the anchor
        {true, 950, 300, {893, 300, 1000, 466}},  // right edge: ends at the screen's width
        {true, -30, 300, {0, 300, 107, 466}},     // left of the work area
    };
    for (const Case& c : cases) {
        CCountriesSelectionDlg dlg(nullptr, c.below, false, false, c.x, c.y); // never made: no name width
        const RECT r = dlg.PopupRect(work, 1000);
        EXPECT_EQ(r.left, c.expected.left) << c.x << "," << c.y;
        EXPECT_EQ(r.top, c.expected.top) << c.x << "," << c.y;
        EXPECT_EQ(r.right, c.expected.right) << c.x << "," << c.y;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.x << "," << c.y;
    }
}

} // namespace dialed_numbers_tests
