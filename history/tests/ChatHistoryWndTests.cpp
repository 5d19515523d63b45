// The chat history window over "ChatHistory.db" files that the sqlite3 shell made, read through the
// real chat-history store and its worker: contacts, pages of a thousand, the paging links, the date
// sort, the periods, the type-ahead, the saving question, its drawing and its closing.
#include "history/CHMngmntDlg.h"

#include "guiutils/RichEditEmoticons.h"
#include "guiutils/tests/MarkupProbes.h"

#include "model/GUIUsers.h"
#include "platform/ui/FilePicker.h"
#include "platform/ui/HeaderCtrl.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "runtime/SettingsReg.h"
#include "runtime/ThreadCtx.h"
#include "services/GuiTaskQueue.h"
#include "services/MainDlg.h"
#include "testing/ChatHistoryFile.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"
#include "testing/ServerProcess.h"
#include "testing/VirtualTimerLoop.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::kWaitLimitMs;

constexpr uint64_t kNow = 133500000000000000ull; // a FILETIME in 2024

// What the sink of the store heard once the window was gone.
class Sink final : public IChatHistoryEvents {
public:
    void FinishPerformFind(CppSQLite3Query&, int32_t, uint64_t) override { calls.push_back("find"); }
    void FinishedGetAllContacts(CppSQLite3Query&) override { calls.push_back("contacts"); }
    void FinishedGetLimitedItems(CppSQLite3Query&, int32_t, bool) override { calls.push_back("page"); }
    void FinishedPrepareExportToFile(CppSQLite3Query&) override { calls.push_back("export"); }
    std::vector<std::string> calls;
};

class ChatHistoryWnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_env.Set("XDG_CONFIG_HOME", m_dir.Path() + "/config");
        m_env.Set("XDG_DATA_HOME", m_dir.Path() + "/data");
        win::ui::SetProcessGuiLoop(&m_loop);
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        // The contacts the main window knows, by id.
        m_names = {{u"alice", u"Alice Own"}, {u"bob", u"Andrew Bob"}, {u"carol", u"anna Carol"}, {u"dave", u"Dave"},
                   {u"u1", u"Ursula"}, {u"u2", u"Uwe"}, {u"u3", u"Umar"}, {u"u4", u"Una"}, {u"u5", u"Ugo"},
                   {u"u6", u"Uma"}};
        m_host.userById = [this](const std::u16string& jid) -> CGUIUser* {
            const std::u16string id = jid.substr(0, jid.find(u'@'));
            auto it = m_names.find(id);
            if (it == m_names.end())
                return nullptr;
            int created = 0;
            CObjPtr<CGUIUser> user = GetOrCreateUser(id + u"@velmo.test", created, true);
            user->m_sRosterName = it->second;
            return user.Detach();
        };
    }
    void TearDown() override
    {
        for (QPointer<CCHMngmntDlg>& w : m_opened)
            if (w && !w->IsDestroyed())
                w->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_mgr.SetEvents(nullptr);
        m_mgr.CloseDB();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
    }

    void MakeFile(int bobMessages = 2500)
    {
        const auto r = testsupport::MakeChatHistoryFile(m_file, kNow, bobMessages);
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_TRUE(m_mgr.InitDB(win::Utf8ToUtf16(m_file)));
    }
    static void SetSaving(int value)
    {
        CSettingsReg::CGeneral general;
        general.Reset();
        general.Load();
        general.SaveChatHistory = value;
        ASSERT_TRUE(general.Save());
    }
    static int Saving()
    {
        CSettingsReg::CGeneral general;
        general.Reset();
        general.Load();
        return general.SaveChatHistory;
    }
    // Opens the window for `id` as the main window does and waits until it has shown what it loads.
    CCHMngmntDlg* Open(const std::u16string& id)
    {
        auto* dlg = new CCHMngmntDlg(id, &m_mgr);
        EXPECT_TRUE(dlg->CreateModeless());
        dlg->SetAutoDelete(true);
        dlg->show();
        m_opened.emplace_back(dlg);
        EXPECT_TRUE(Settle(dlg));
        return dlg;
    }
    // Runs the loop until nothing the window asked for is outstanding.
    bool Settle(CCHMngmntDlg* dlg)
    {
        return m_loop.RunUntil(
            [&] { return !dlg->IsContactsLoading() && !dlg->IsItemsLoading() && !dlg->IsRequestPending(); }, kWaitLimitMs);
    }
    static QPoint InWidget(CCHMngmntDlg* dlg, const RECT& client)
    {
        const QMargins in = dlg->NonClientInsets();
        return QPoint((client.left + client.right) / 2 + in.left(), (client.top + client.bottom) / 2 + in.top());
    }
    // A click on a paging link's arrow, then the page it asked for.
    bool ClickLink(CCHMngmntDlg* dlg, bool next)
    {
        QTest::mouseClick(dlg, Qt::LeftButton, {}, InWidget(dlg, dlg->GetLinkArrowRect(next)));
        return Settle(dlg);
    }
    static void ClickHeader(CCHMngmntDlg* dlg, int column)
    {
        win::ui::HeaderCtrl* header = dlg->GetList().GetHeaderCtrl();
        RECT r{};
        ASSERT_TRUE(header->GetItemRect(column, &r));
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    std::string Sql(const std::string& script)
    {
        // The store's worker may hold the file's lock for a moment: the shell waits for it, bounded.
        const auto r = testsupport::RunSqliteShell(m_file, ".timeout " + std::to_string(testsupport::kWaitLimitMs) + "\n" + script);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    // Writes what the store has queued (its commit delay passed on its clock) and waits for it.
    void Commit()
    {
        Barrier(); // what the window asked has reached the store
        m_tick += 5000;
        m_mgr.RunTimerNow();
        Barrier();
    }
    // Every request queued so far has run: one queued behind them has answered.
    void Barrier()
    {
        // The window's sink is lent for the wait (it waits for nothing meanwhile).
        IChatHistoryEvents* window = m_mgr.Events();
        Sink sink;
        m_mgr.SetEvents(&sink);
        ASSERT_TRUE(m_mgr.GetAllContacts());
        ASSERT_TRUE(m_loop.RunUntil([&] { return !sink.calls.empty(); }, kWaitLimitMs));
        m_mgr.SetEvents(window);
    }
    static std::u16string SelectedText(CCHMngmntDlg* dlg)
    {
        const CObjPtr<CHistoryListItem> item = dlg->GetList().GetItem(dlg->GetList().GetNextItem(-1, win::ui::LVNI_SELECTED));
        return item ? item->m_strText : u"<none>";
    }
    // The text field of the search edit.
    static QLineEdit* FindField(CCHMngmntDlg* dlg)
    {
        QLineEdit* field = nullptr;
        for (QLineEdit* e : dlg->GetFindEdit().findChildren<QLineEdit*>())
            field = e;
        return field;
    }
    static std::string Strip(CCHMngmntDlg* dlg) { return win::Utf16ToUtf8(dlg->GetStripText()); }
    static std::vector<uint64_t> Keys(CCHMngmntDlg* dlg)
    {
        std::vector<uint64_t> keys;
        for (int i = 0; i < dlg->GetList().GetItemCount(); ++i)
            keys.push_back(dlg->GetList().GetItem(i)->GetKey());
        return keys;
    }
    static std::vector<std::u16string> Entries(CCHMngmntDlg* dlg)
    {
        std::vector<std::u16string> texts;
        for (int i = 0; i < dlg->GetContacts().GetCount(); ++i)
            texts.push_back(dlg->GetContacts().GetLBText(i));
        return texts;
    }
    static void ClosePeriodAt(CCHMngmntDlg* dlg, int period)
    {
        dlg->GetPeriod().ShowDropDown(TRUE);
        dlg->GetPeriod().SetCurSel(period);
        dlg->GetPeriod().ShowDropDown(FALSE);
    }

    testsupport::TempFolder m_dir{"velmo-chatwnd"};
    testsupport::EnvGuard m_env;
    std::string m_file = m_dir.Path() + "/ChatHistory.db";
    win::ui::QtLoop m_loop;
    GuiTaskQueue m_queue{m_loop};
    velmo_test::ScopedMainDlgHost m_host;
    velmo_test::ScriptedDialogHost m_boxes;
    std::map<std::u16string, std::u16string> m_names;
    std::atomic<DWORD> m_tick{1000};
    CChatHistoryMgr m_mgr{CChatHistoryMgr::Options{.tickMs = [this] { return m_tick.load(); },
                                                   .fileTimeNow = [] { return kNow; },
                                                   .store = {}}};
    std::vector<QPointer<CCHMngmntDlg>> m_opened;
};

TEST_F(ChatHistoryWnd, PagesAThousandMessagesAtATimeThroughTheLinks)
{
    MakeFile();
    CCHMngmntDlg* dlg = Open(u"bob");
    EXPECT_EQ(dlg->GetSelectedContactId(), u"bob");
    EXPECT_EQ(Strip(dlg), "1-1000 of total 2500 messages");
    EXPECT_EQ(win::Utf16ToUtf8(dlg->GetStripMarkup()), "<B>1</B>-<B>1000</B> of total <B>2500</B> messages");
    EXPECT_TRUE(dlg->HasNextLink());
    EXPECT_FALSE(dlg->HasBackLink());
    const std::vector<uint64_t> first = Keys(dlg);
    ASSERT_EQ(first.size(), 1000u);
    EXPECT_EQ(first.front(), testsupport::ChatFileDate(kNow, 2500)) << "newest first";
    EXPECT_TRUE(std::is_sorted(first.rbegin(), first.rend()));
    EXPECT_TRUE(dlg->GetList().isVisible());
    EXPECT_FALSE(dlg->GetNoItemsNote().isVisible());

    ASSERT_TRUE(ClickLink(dlg, true));
    EXPECT_EQ(Strip(dlg), "1001-2000 of total 2500 messages");
    EXPECT_TRUE(dlg->HasBackLink());
    const std::vector<uint64_t> second = Keys(dlg);
    ASSERT_EQ(second.size(), 1000u);
    EXPECT_EQ(second.front(), testsupport::ChatFileDate(kNow, 1500));

    ASSERT_TRUE(ClickLink(dlg, true));
    EXPECT_EQ(Strip(dlg), "2001-2500 of total 2500 messages");
    EXPECT_FALSE(dlg->HasNextLink()) << "no Next on the last page";
    EXPECT_TRUE(dlg->HasBackLink());
    EXPECT_EQ(Keys(dlg).size(), 500u);
    EXPECT_EQ(Keys(dlg).back(), testsupport::ChatFileDate(kNow, 1));

    // A page fetched backwards shows its rows in the view's order.
    ASSERT_TRUE(ClickLink(dlg, false));
    EXPECT_EQ(Strip(dlg), "1001-2000 of total 2500 messages");
    EXPECT_EQ(Keys(dlg), second);
    ASSERT_TRUE(ClickLink(dlg, false));
    EXPECT_EQ(Keys(dlg), first);
    EXPECT_FALSE(dlg->HasBackLink());

    // Without a link in place a click asks for nothing.
    QTest::mouseClick(dlg, Qt::LeftButton, {}, InWidget(dlg, dlg->GetLinkArrowRect(false)));
    EXPECT_FALSE(dlg->IsRequestPending());
}

TEST_F(ChatHistoryWnd, TheDateColumnReversesTheOrderAndKeepsTheTotal)
{
    MakeFile();
    CCHMngmntDlg* dlg = Open(u"bob");
    ASSERT_TRUE(ClickLink(dlg, true));
    ClickHeader(dlg, 0);
    EXPECT_FALSE(dlg->IsRequestPending()) << "another column sorts nothing";
    EXPECT_EQ(Strip(dlg), "1001-2000 of total 2500 messages");

    ClickHeader(dlg, 2);
    ASSERT_TRUE(dlg->IsRequestPending());
    ClickHeader(dlg, 2); // while the first click's page is on its way: ignored
    ASSERT_TRUE(Settle(dlg));
    EXPECT_EQ(dlg->GetList().GetSortValue(), -1);
    EXPECT_EQ(Strip(dlg), "1-1000 of total 2500 messages") << "the first page, the same total";
    std::vector<uint64_t> keys = Keys(dlg);
    ASSERT_EQ(keys.size(), 1000u);
    EXPECT_EQ(keys.front(), testsupport::ChatFileDate(kNow, 1)) << "oldest first";
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    win::ui::HDITEMW item;
    item.mask = win::ui::HDI_FORMAT;
    ASSERT_TRUE(dlg->GetList().GetHeaderCtrl()->GetItem(2, item));
    EXPECT_EQ(item.fmt & (win::ui::HDF_SORTUP | win::ui::HDF_SORTDOWN), win::ui::HDF_SORTUP);

    // Paging goes on in the new order, backwards too.
    ASSERT_TRUE(ClickLink(dlg, true));
    EXPECT_EQ(Keys(dlg).front(), testsupport::ChatFileDate(kNow, 1001));
    ASSERT_TRUE(ClickLink(dlg, false));
    EXPECT_EQ(Keys(dlg), keys);

    ClickHeader(dlg, 2);
    ASSERT_TRUE(Settle(dlg));
    EXPECT_EQ(dlg->GetList().GetSortValue(), 1);
    EXPECT_EQ(Keys(dlg).front(), testsupport::ChatFileDate(kNow, 2500));
    EXPECT_EQ(dlg->GetTotal(), 2500);
}

TEST_F(ChatHistoryWnd, APeriodAppliesWhenItsListClosesAndAllHasNoLowerBound)
{
    MakeFile();
    CCHMngmntDlg* dlg = Open(u"bob");
    EXPECT_EQ(dlg->GetPeriod().GetCurSel(), 1) << "the last 7 days at start";
    EXPECT_EQ(dlg->GetTotal(), 2500) << "the ten old messages lie outside";

    dlg->GetPeriod().SetCurSel(3);
    EXPECT_EQ(dlg->GetTotal(), 2500) << "a selection alone loads nothing";
    ClosePeriodAt(dlg, 3);
    ASSERT_TRUE(Settle(dlg));
    EXPECT_EQ(dlg->GetTotal(), 2510);
    ASSERT_TRUE(ClickLink(dlg, true));
    ASSERT_TRUE(ClickLink(dlg, true));
    EXPECT_EQ(Strip(dlg), "2001-2510 of total 2510 messages");
    ASSERT_EQ(dlg->GetList().GetItemCount(), 510);
    EXPECT_EQ(win::Utf16ToUtf8(dlg->GetList().GetItem(509)->m_strText), "old 1");

    ClosePeriodAt(dlg, 0);
    ASSERT_TRUE(Settle(dlg));
    EXPECT_EQ(dlg->GetTotal(), 0) << "nothing of bob's in the last day";
    EXPECT_TRUE(dlg->GetNoItemsNote().isVisible());
    EXPECT_FALSE(dlg->GetList().isVisible());
    EXPECT_EQ(Strip(dlg), "");

    ClosePeriodAt(dlg, 2);
    ASSERT_TRUE(Settle(dlg));
    EXPECT_EQ(dlg->GetTotal(), 2500);
}

TEST_F(ChatHistoryWnd, ContactsWithoutHistoryShowTheEmptyNote)
{
    MakeFile(30);
    // An id with no stored chat is added, selected and noted as empty; a contact without messages too.
    for (const char16_t* id : {u"zed", u"carol"}) {
        SCOPED_TRACE(win::Utf16ToUtf8(id));
        CCHMngmntDlg* dlg = Open(id);
        EXPECT_EQ(dlg->GetSelectedContactId(), id);
        EXPECT_TRUE(dlg->GetNoItemsNote().isVisible());
        EXPECT_FALSE(dlg->GetList().isVisible());
        EXPECT_FALSE(dlg->GetLoadingNote().isVisible());
        EXPECT_FALSE(dlg->GetButton(CCHMngmntDlg::IDC_SAVE_AS).isEnabled());
        EXPECT_TRUE(dlg->GetContacts().isEnabled());
        dlg->SendMessage(WM_CLOSE);
    }

    // Opening again with the first entry's id, in another case: that entry, no second one.
    CCHMngmntDlg* dlg = Open(u"");
    const std::vector<std::u16string> entries = Entries(dlg);
    EXPECT_EQ(entries, (std::vector<std::u16string>{u"Alice Own", u"Andrew Bob", u"anna Carol", u"Dave", u"Ugo",
                                                    u"Uma", u"Umar", u"Una", u"Ursula", u"Uwe"}));
    EXPECT_EQ(win::Utf16ToUtf8(dlg->GetContacts().GetWindowText()), "<Select contact>");
    dlg->SelectContact(u"ALICE");
    ASSERT_TRUE(Settle(dlg));
    EXPECT_EQ(dlg->GetContacts().GetCurSel(), 0);
    EXPECT_EQ(Entries(dlg), entries);
    EXPECT_EQ(dlg->GetTotal(), 31) << "every message of bob's and dave's has alice in it";

    // The group message lists its seven recipients by name.
    dlg->SelectContact(u"dave");
    ASSERT_TRUE(Settle(dlg));
    ASSERT_EQ(dlg->GetList().GetItemCount(), 1);
    EXPECT_EQ(win::Utf16ToUtf8(dlg->GetList().GetCellText(0, 1)), "Alice Own; Ursula; Uwe; Umar; Una; Ugo; Uma");
    EXPECT_EQ(win::Utf16ToUtf8(dlg->GetList().GetCellText(0, 0)), "Dave");
    EXPECT_EQ(dlg->GetList().GetCellText(0, 2), CChatHistoryMgr::FormatDate(dlg->GetList().GetItem(0)->m_strDate));
}

TEST_F(ChatHistoryWnd, TypeAheadKeepsTheNamesThatStartWithTheTextUntilTheListOpens)
{
    MakeFile(10);
    CCHMngmntDlg* dlg = Open(u"");
    QLineEdit* field = dlg->GetContacts().Box()->lineEdit();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll(); // the first key replaces "<Select contact>"
    QTest::keyClicks(field, "an");
    EXPECT_EQ(Entries(dlg), (std::vector<std::u16string>{u"Andrew Bob", u"anna Carol"})) << "in any case";
    EXPECT_EQ(win::Utf16ToUtf8(dlg->GetContacts().GetWindowText()), "an");
    dlg->GetContacts().ShowDropDown(FALSE);
    ASSERT_TRUE(Settle(dlg));

    dlg->GetContacts().ShowDropDown(TRUE);
    EXPECT_EQ(Entries(dlg).size(), 10u) << "the drop-down restores every contact";
    dlg->GetContacts().ShowDropDown(FALSE);
    ASSERT_TRUE(Settle(dlg));
}

TEST_F(ChatHistoryWnd, WithSavingOffTheWindowAsksEachTimeItOpens)
{
    MakeFile(10);
    SetSaving(0);
    m_boxes.boxAnswer = IDNO;
    CCHMngmntDlg* dlg = Open(u"bob");
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].kind, kMsgBoxYesNoKind);
    EXPECT_EQ(win::Utf16ToUtf8(m_boxes.boxes[0].caption), "Chat history");
    EXPECT_EQ(win::Utf16ToUtf8(m_boxes.boxes[0].text), "The chat history is currently disabled.\nWould you like to enable it?");
    EXPECT_EQ(Saving(), 0);
    EXPECT_EQ(dlg->GetTotal(), 10) << "the stored history is shown all the same";
    dlg->SendMessage(WM_CLOSE);

    m_boxes.boxAnswer = IDYES;
    Open(u"bob");
    EXPECT_EQ(m_boxes.boxes.size(), 2u) << "asked again";
    EXPECT_EQ(Saving(), 1);
    Open(u"bob")->SendMessage(WM_CLOSE);
    EXPECT_EQ(m_boxes.boxes.size(), 2u) << "saving on: no question";
}

TEST_F(ChatHistoryWnd, ClosingEndsARunningPageQueryAndTellsTheMainWindow)
{
    MakeFile(300000);
    auto* dlg = new CCHMngmntDlg(u"bob", &m_mgr);
    ASSERT_TRUE(dlg->CreateModeless());
    dlg->SetAutoDelete(true);
    QPointer<CCHMngmntDlg> alive(dlg);
    // The store's worker is building the contact's view when the window closes.
    QTimer look;
    look.start(1);
    ASSERT_TRUE(m_loop.RunUntil([&] { return m_mgr.IsReading(); }, kWaitLimitMs));
    const LPARAM window = reinterpret_cast<LPARAM>(static_cast<win::ui::Window*>(dlg));
    dlg->SendMessage(WM_CLOSE);
    EXPECT_TRUE(!alive || alive->IsDestroyed()) << "closed at once";
    EXPECT_EQ(m_host.moduleClosings, (std::vector<std::pair<int, LPARAM>>{{47, window}}));
    EXPECT_EQ(m_mgr.Events(), nullptr);

    // The interrupted query sends no page: the next answer of the worker is the next request's.
    Sink sink;
    m_mgr.SetEvents(&sink);
    ASSERT_TRUE(m_mgr.GetAllContacts());
    ASSERT_TRUE(m_loop.RunUntil([&] { return !sink.calls.empty(); }, kWaitLimitMs));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"contacts"}));
    m_mgr.SetEvents(nullptr);
}

// The rows as drawn: white and light grey in turn, the selection framed, the signed-in user's own
// messages grey and everyone else's orange; and the paging strip with its one link.
TEST_F(ChatHistoryWnd, GrabsShowTheRowsAndThePagingStrip)
{
    MakeFile();
    CCHMngmntDlg* dlg = Open(u"bob");
    CListChatHistory& list = dlg->GetList();
    const QImage rows = list.grab().toImage();
    const int header = list.GetHeaderHeight();
    RECT message{};
    ASSERT_TRUE(list.GetSubItemRect(0, 3, &message));
    auto background = [&](int row) { return rows.pixelColor(message.right - 4, header + row * 18 + 9); };
    EXPECT_EQ(background(0), QColor(228, 241, 247)) << "row 0 selected";
    EXPECT_EQ(rows.pixelColor(message.right - 4, header), QColor(170, 218, 237)) << "its frame";
    EXPECT_EQ(background(1), QColor(245, 245, 245));
    EXPECT_EQ(background(2), QColor(255, 255, 255));
    EXPECT_EQ(background(3), QColor(245, 245, 245));
    // The nearest text pixel of a row's message to a colour.
    auto nearest = [&](int row, QColor want) {
        int best = 1000;
        for (int y = header + row * 18 + 2; y < header + row * 18 + 16; ++y)
            for (int x = message.left; x < message.right; ++x) {
                const QColor c = rows.pixelColor(x, y);
                best = std::min(best, std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                                          std::abs(c.blue() - want.blue()));
            }
        return best;
    };
    const QColor grey(95, 95, 95), orange(222, 148, 23);
    // Row 2 holds message 2498 (alice's own), row 3 message 2497 (bob's).
    EXPECT_LT(nearest(2, grey), 30);
    EXPECT_GT(nearest(2, orange), 60);
    EXPECT_LT(nearest(3, orange), 30);
    EXPECT_GT(nearest(3, grey), 60);
    RECT from{};
    ASSERT_TRUE(list.GetItemRect(3, &from, win::ui::LVIR_LABEL));
    int orangeInFrom = 1000;
    for (int y = from.top + 2; y < from.bottom - 2; ++y)
        for (int x = from.left; x < from.right; ++x) {
            const QColor c = rows.pixelColor(x, y);
            orangeInFrom = std::min(orangeInFrom, std::abs(c.red() - 222) + std::abs(c.green() - 148) + std::abs(c.blue() - 23));
        }
    EXPECT_GT(orangeInFrom, 60) << "the name stays black";

    const QImage body = dlg->grab().toImage();
    const QPoint next = InWidget(dlg, dlg->GetLinkArrowRect(true)), back = InWidget(dlg, dlg->GetLinkArrowRect(false));
    const QColor nextArrow((40 + 50 * 0) % 256, (9702 * 37) % 200 + 40, (9702 * 91) % 200 + 40);
    EXPECT_EQ(body.pixelColor(next), nextArrow) << "the Next arrow in its normal look";
    EXPECT_EQ(body.pixelColor(back), QColor(214, 214, 214)) << "no Back on the first page";
}

// ---- search, removal, clearing, copy and export ----

// The search starts once 600 ms passed after the last keystroke, finds its matches literally, steps
// from page to page and says when there is no further match.
TEST_F(ChatHistoryWnd, TheSearchWaitsForTheTypingAndStepsFromMatchToMatch)
{
    MakeFile();
    Sql("UPDATE d_3 SET msg_text = 'a 100%_done \"needle\" it''s' WHERE msg_text = 'message 2400';"
        "UPDATE d_1 SET msg_text = 'second 100%_DONE \"needle\" it''s' WHERE msg_text = 'message 400';"
        "UPDATE d_2 SET msg_text = 'a 1000_done decoy' WHERE msg_text = 'message 1400';");
    testsupport::VirtualTimerLoop timers(m_loop);
    win::ui::SetProcessGuiLoop(&timers);
    CCHMngmntDlg* dlg = Open(u"bob");
    QLineEdit* field = FindField(dlg);
    ASSERT_NE(field, nullptr);
    for (const char* key : {"1", "0", "0", "%", "_"}) {
        QTest::keyClicks(field, key);
        timers.Advance(500);
    }
    EXPECT_EQ(timers.fired[CCHMngmntDlg::kFindTimer], 0) << "each key restarts the wait";
    EXPECT_FALSE(dlg->IsRequestPending());
    EXPECT_TRUE(dlg->GetButton(CCHMngmntDlg::IDC_FIND_NEXT).isEnabled());
    timers.Advance(100);
    EXPECT_EQ(timers.fired[CCHMngmntDlg::kFindTimer], 1) << "one search for the five keys";
    ASSERT_TRUE(dlg->IsRequestPending());
    ASSERT_TRUE(Settle(dlg));
    EXPECT_EQ(win::Utf16ToUtf8(SelectedText(dlg)), "a 100%_done \"needle\" it's") << "the first match, on page 1";
    EXPECT_EQ(Strip(dlg), "1-1000 of total 2500 messages");
    EXPECT_FALSE(dlg->IsFindPending());

    // Next: the match on page 3 ("%" and "_" are no wildcards: the decoy on page 2 is passed over).
    QTest::mouseClick(&dlg->GetButton(CCHMngmntDlg::IDC_FIND_NEXT), Qt::LeftButton);
    ASSERT_TRUE(Settle(dlg));
    EXPECT_EQ(win::Utf16ToUtf8(SelectedText(dlg)), "second 100%_DONE \"needle\" it's");
    EXPECT_EQ(Strip(dlg), "2000-2500 of total 2500 messages");
    EXPECT_EQ(dlg->GetTotal(), 2500);
    QTest::mouseClick(&dlg->GetButton(CCHMngmntDlg::IDC_FIND_NEXT), Qt::LeftButton);
    ASSERT_TRUE(Settle(dlg));
    EXPECT_TRUE(dlg->IsNotFound()) << "no match after the last";
    EXPECT_EQ(win::Utf16ToUtf8(SelectedText(dlg)), "second 100%_DONE \"needle\" it's") << "the rows stay";
    EXPECT_TRUE(dlg->GetButton(CCHMngmntDlg::IDC_FIND_PREVIOUS).isEnabled());

    QTest::mouseClick(&dlg->GetButton(CCHMngmntDlg::IDC_FIND_PREVIOUS), Qt::LeftButton);
    ASSERT_TRUE(Settle(dlg));
    EXPECT_FALSE(dlg->IsNotFound());
    EXPECT_EQ(win::Utf16ToUtf8(SelectedText(dlg)), "a 100%_done \"needle\" it's");
    EXPECT_EQ(Strip(dlg), "1-1000 of total 2500 messages");
    QTest::mouseClick(&dlg->GetButton(CCHMngmntDlg::IDC_FIND_PREVIOUS), Qt::LeftButton);
    ASSERT_TRUE(Settle(dlg));
    EXPECT_TRUE(dlg->IsNotFound()) << "nothing before the first match";
    EXPECT_EQ(Strip(dlg), "1-1000 of total 2500 messages");

    // An empty text: no buttons.
    field->clear();
    EXPECT_FALSE(dlg->GetButton(CCHMngmntDlg::IDC_FIND_NEXT).isEnabled());
    EXPECT_FALSE(dlg->GetButton(CCHMngmntDlg::IDC_FIND_PREVIOUS).isEnabled());
    win::ui::SetProcessGuiLoop(&m_loop);
}

// Letters of any case find their messages, also where lowering changes a text's length (the dotted
// capital I) or where SQLite's own matching knows only ASCII; the preview marks exactly the term's
// letters and Remove is offered for the selected match.
TEST_F(ChatHistoryWnd, TheSearchFindsLettersOfAnyCaseAndMarksExactlyTheTerm)
{
    MakeFile(30);
    const std::u16string world = u"\u0130\u0130\u0130\u0130 hello world", emile = u"\u00C9mile arrives", shout = u"\u00C9MILE",
                         turkish = u"\u0130stanbul'da bulu\u015Fal\u0131m",
                         greek = u"\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2 \u03BA\u03C5\u03BB\u03AC";
    const std::pair<const char*, std::u16string> texts[] = {
        {"message 3", world}, {"message 7", emile}, {"message 12", shout}, {"message 17", turkish}, {"message 22", greek}};
    std::string script;
    for (const auto& [was, text] : texts) {
        std::string quoted;
        for (char ch : win::Utf16ToUtf8(text))
            quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        for (const char* table : {"d_1", "d_2", "d_3"})
            script += std::string("UPDATE ") + table + " SET msg_text = '" + quoted + "' WHERE msg_text = '" + was + "';";
    }
    Sql(script);
    testsupport::VirtualTimerLoop timers(m_loop);
    win::ui::SetProcessGuiLoop(&timers);
    CCHMngmntDlg* dlg = Open(u"bob");
    QLineEdit* field = FindField(dlg);
    ASSERT_NE(field, nullptr);
    const struct {
        std::u16string typed;
        std::vector<std::u16string> rows; // every match, in any order
        std::vector<std::pair<int, int>> marks; // in the first match's text
    } cases[] = {
        {u"world", {world}, {{11, 16}}},
        {u"WORLD", {world}, {{11, 16}}},
        {u"\u00E9mile", {emile, shout}, {{0, 5}}},
        {u"\u00C9MILE", {emile, shout}, {{0, 5}}},
        {u"\u0130stanbul", {turkish}, {{0, 8}}},
        {u"\u0130STANBUL", {turkish}, {{0, 8}}},
        {u"bulu\u015Fal\u0131m", {turkish}, {{12, 21}}},
        {u"\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C3", {greek}, {{0, 7}}},
        {u"\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3", {greek}, {{0, 7}}},
        {u"\u039A\u03A5\u039B\u0386", {greek}, {{8, 12}}},
    };
    for (const auto& c : cases) {
        const std::string what = win::Utf16ToUtf8(c.typed);
        field->clear();
        // Typed key by key, each key's text a letter (QTest spells out ASCII keys only).
        for (QChar letter : QString::fromUtf16(c.typed.data(), static_cast<qsizetype>(c.typed.size()))) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letter));
            QCoreApplication::sendEvent(field, &press);
            QCoreApplication::sendEvent(field, &release);
        }
        timers.Advance(600);
        ASSERT_TRUE(Settle(dlg)) << what;
        std::vector<std::u16string> found;
        while (!dlg->IsNotFound() && found.size() <= c.rows.size()) {
            found.push_back(SelectedText(dlg));
            EXPECT_TRUE(dlg->GetButton(CCHMngmntDlg::IDC_REMOVE).isEnabled()) << what << ": the selected match can go";
            if (found.size() == 1) {
                CRichChatMsg& preview = dlg->GetPreview();
                EXPECT_EQ(preview.GetWindowText(), found[0]) << what;
                for (int pos = 0; pos < static_cast<int>(found[0].size()); ++pos) {
                    bool mark = false;
                    for (const auto& [b, e] : c.marks)
                        mark = mark || (pos >= b && pos < e);
                    preview.SetSel(pos, pos + 1);
                    EXPECT_EQ(preview.GetSelectionCharFormat().crBackColor == CRichChatMsg::kHitBackColour, mark)
                        << what << " at " << pos;
                }
            }
            QTest::mouseClick(&dlg->GetButton(CCHMngmntDlg::IDC_FIND_NEXT), Qt::LeftButton);
            ASSERT_TRUE(Settle(dlg)) << what;
        }
        std::sort(found.begin(), found.end());
        std::vector<std::u16string> rows = c.rows;
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(found, rows) << what;
    }
    win::ui::SetProcessGuiLoop(&m_loop);
}

// Removing every row of a contact that fits on one page takes the contact out of the selector and
// loads the first one left; the rows go from their day tables.
TEST_F(ChatHistoryWnd, RemovingTheLastRowsOfAContactLoadsTheFirstContactLeft)
{
    MakeFile(10);
    CCHMngmntDlg* dlg = Open(u"dave");
    ASSERT_EQ(dlg->GetList().GetItemCount(), 1);
    dlg->GetList().setFocus();
    QTest::keyClick(&dlg->GetList(), Qt::Key_Delete);
    ASSERT_TRUE(m_loop.RunUntil([&] { return dlg->GetSelectedContactId() != u"dave"; }, kWaitLimitMs));
    ASSERT_TRUE(Settle(dlg));
    EXPECT_EQ(dlg->GetSelectedContactId(), u"alice") << "the first entry";
    for (const std::u16string& text : Entries(dlg))
        EXPECT_NE(text, u"Dave");
    Commit();
    EXPECT_EQ(Sql("SELECT count(*) FROM d_3 WHERE msg_text = 'to seven'; SELECT count(*) FROM chatUsers WHERE velmo_id = 'dave';"),
              "0\n0\n");

    // Two of bob's: the rows go, the total follows, the row before the lowest one removed is selected.
    dlg->SelectContact(u"bob");
    ASSERT_TRUE(Settle(dlg));
    ASSERT_EQ(dlg->GetTotal(), 10);
    CListChatHistory& list = dlg->GetList();
    list.SetItemState(0, 0, win::ui::LVIS_SELECTED | win::ui::LVIS_FOCUSED);
    list.SetItemState(3, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
    list.SetItemState(5, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
    QTest::mouseClick(&dlg->GetButton(CCHMngmntDlg::IDC_REMOVE), Qt::LeftButton);
    EXPECT_EQ(dlg->GetTotal(), 8);
    EXPECT_EQ(list.GetItemCount(), 8);
    EXPECT_EQ(win::Utf16ToUtf8(SelectedText(dlg)), "message 8") << "the row before the lowest removed";
    Commit();
    EXPECT_EQ(Sql("SELECT count(*) FROM (SELECT msg_text FROM d_1 UNION ALL SELECT msg_text FROM d_2 UNION ALL "
                  "SELECT msg_text FROM d_3) WHERE msg_text IN ('message 7', 'message 5', 'message 6');"),
              "1\n") << "5 and 7 gone, 6 kept";
}

TEST_F(ChatHistoryWnd, ClearingAContactAsksThenDeletesItsHistory)
{
    MakeFile(10);
    CCHMngmntDlg* dlg = Open(u"");
    dlg->SelectContact(u"dave");
    ASSERT_TRUE(Settle(dlg));
    m_boxes.boxAnswer = IDNO;
    QTest::mouseClick(&dlg->GetButton(CCHMngmntDlg::IDC_CLEAR_HISTORY), Qt::LeftButton);
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    const auto& box = m_boxes.boxes[0];
    EXPECT_EQ(box.kind, kMsgBoxYesNoKind);
    EXPECT_TRUE(box.tall);
    EXPECT_EQ(box.defaultButton, 2) << "No has the focus";
    EXPECT_EQ(markup_probes::ShownText(box.text).StyleOf(u"Dave"), (markup_probes::Style{FW_BOLD, -12, 1475503}));
    EXPECT_EQ(dlg->GetTotal(), 1) << "No keeps everything";

    m_boxes.boxAnswer = IDYES;
    QTest::mouseClick(&dlg->GetButton(CCHMngmntDlg::IDC_CLEAR_HISTORY), Qt::LeftButton);
    ASSERT_TRUE(Settle(dlg));
    for (const std::u16string& text : Entries(dlg))
        EXPECT_NE(text, u"Dave") << "gone after the reload";
    EXPECT_EQ(Sql("SELECT count(*) FROM d_3 WHERE msg_text = 'to seven'; SELECT count(*) FROM chatUsers WHERE velmo_id = 'dave';"),
              "0\n0\n");
}

// A contact whose name holds tags is asked about as its name was typed, in the question's own bold
// colour: drawn as the message box draws its message, no part of it turns red or large.
TEST_F(ChatHistoryWnd, ClearingAsksAboutANameWithTagsAsItWasTyped)
{
    MakeFile(10);
    m_boxes.boxAnswer = IDNO;
    for (const std::u16string& name : markup_probes::kTaggedNames) {
        SCOPED_TRACE(win::Utf16ToUtf8(name));
        m_names[u"dave"] = name;
        CCHMngmntDlg* dlg = Open(u"");
        dlg->SelectContact(u"dave");
        ASSERT_TRUE(Settle(dlg));
        m_boxes.boxes.clear();
        QTest::mouseClick(&dlg->GetButton(CCHMngmntDlg::IDC_CLEAR_HISTORY), Qt::LeftButton);
        ASSERT_EQ(m_boxes.boxes.size(), 1u);
        const std::u16string& text = m_boxes.boxes[0].text;
        markup_probes::ExpectNamedAsTyped(text, u"Are you sure that you want to delete all chat history records with the contact listed "
                              u"below?\n\nBy selecting \"yes\", your chat history will be permanently deleted.\n\n" +
                                  name, name, {FW_BOLD, -12, 1475503}, 353, 200);
        dlg->DestroyWindow();
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM chatUsers WHERE velmo_id = 'dave';"), "1\n") << "No keeps the history";
}

TEST_F(ChatHistoryWnd, CopyPutsTheSelectedRowsOnTheClipboardInListOrder)
{
    MakeFile(10);
    CCHMngmntDlg* dlg = Open(u"bob");
    CListChatHistory& list = dlg->GetList();
    for (int row : {4, 1, 2})
        list.SetItemState(row, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
    list.SetItemState(0, 0, win::ui::LVIS_SELECTED);
    dlg->SendMessage(WM_CHATLIST_COPY);
    std::u16string expected;
    for (int row : {1, 2, 4}) {
        const CObjPtr<CHistoryListItem> item = list.GetItem(row);
        expected += item->m_strFromId + u"\t" + item->m_strTo + u"\t" + CChatHistoryMgr::FormatDate(item->m_strDate) +
                    u"\t" + item->m_strText + u"\r\n";
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdU16String(), expected);
    EXPECT_EQ(win::Utf16ToUtf8(expected.substr(0, expected.find(u'\t'))), "bob") << "the sender's id";
}

// Answers every save picker with one path.
struct SavePicker final : win::ui::IFilePicker {
    bool PickFiles(const win::ui::FilePickRequest& request, std::vector<std::u16string>& chosen) override
    {
        requests.push_back(request);
        if (path.empty())
            return false;
        chosen = {path};
        return true;
    }
    bool PickFolder(HWND, const std::u16string&, const std::u16string&, std::u16string&) override { return false; }
    std::u16string path;
    std::vector<win::ui::FilePickRequest> requests;
};

TEST_F(ChatHistoryWnd, TheExportWritesUtf16LinesWithFiveRecipientsOverTheOldFile)
{
    MakeFile(2);
    CCHMngmntDlg* dlg = Open(u"alice");
    SavePicker picker;
    win::ui::SetFilePicker(&picker);
    const std::string target = m_dir.Path() + "/export.txt";
    m_dir.WriteFile("export.txt", std::string(100000, 'x'));
    picker.path = win::Utf8ToUtf16(target);
    QTest::mouseClick(&dlg->GetButton(CCHMngmntDlg::IDC_SAVE_AS), Qt::LeftButton);
    ASSERT_TRUE(m_loop.RunUntil([&] { return !picker.requests.empty(); }, kWaitLimitMs));
    win::ui::SetFilePicker(nullptr);
    EXPECT_FALSE(picker.requests[0].open);
    EXPECT_EQ(picker.requests[0].defaultName, u"alice_velmo_chat_history.txt");
    EXPECT_EQ(picker.requests[0].defaultExtension, u"txt");

    std::u16string expected = u"Velmo chat history\r\nContact name: alice\r\n\n\n";
    CListChatHistory& list = dlg->GetList();
    for (int row = 0; row < list.GetItemCount(); ++row) {
        const CObjPtr<CHistoryListItem> item = list.GetItem(row);
        std::u16string to = item->m_strTo;
        if (item->m_strText == u"to seven")
            to = u"Alice Own; Ursula; Uwe; Umar; Una";
        expected += item->m_strFromId + u"\t" + to + u"\t" + CChatHistoryMgr::FormatDate(item->m_strDate) + u"\t" +
                    item->m_strText + u"\r\n";
    }
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : expected) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    std::ifstream in(target, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.size(), bytes.size()) << "the longer old file is replaced";
    EXPECT_EQ(written, bytes);
    EXPECT_EQ(list.GetItemCount(), 3);
}

static std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Dates as the export writes them depend on the zone and on the "%x" of the time locale: both are
// pinned for the object's life, then given back (tzset again, so that later tests see the old zone).
class FixedDates {
public:
    FixedDates()
    {
        if (const char* tz = std::getenv("TZ"))
            m_tz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        const char* was = std::setlocale(LC_TIME, nullptr);
        m_locale = was ? was : "C";
        std::setlocale(LC_TIME, "C");
    }
    ~FixedDates()
    {
        std::setlocale(LC_TIME, m_locale.c_str());
        if (m_tz)
            setenv("TZ", m_tz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    FixedDates(const FixedDates&) = delete;
    FixedDates& operator=(const FixedDates&) = delete;

private:
    std::optional<std::string> m_tz;
    std::string m_locale;
};

// Picks `target` in the save dialog and waits for the export to have asked for it.
static void ExportTo(CCHMngmntDlg* dlg, win::ui::QtLoop& loop, const std::string& target, SavePicker& picker)
{
    picker.path = win::Utf8ToUtf16(target);
    win::ui::SetFilePicker(&picker);
    QTest::mouseClick(&dlg->GetButton(CCHMngmntDlg::IDC_SAVE_AS), Qt::LeftButton);
    const bool asked = loop.RunUntil([&] { return !picker.requests.empty(); }, kWaitLimitMs);
    win::ui::SetFilePicker(nullptr);
    ASSERT_TRUE(asked);
}

TEST_F(ChatHistoryWnd, TheExportEqualsTheKeptFileAndReadsBackThroughIconv)
{
    FixedDates dates;
    MakeFile(2);
    CCHMngmntDlg* dlg = Open(u"alice");
    const std::string target = m_dir.WriteFile("export.txt", "\xFF\xFE" + std::string(300000, 'y'));
    SavePicker picker;
    ExportTo(dlg, m_loop, target, picker);

    const std::string kept = ReadBytes(std::string(VELMO_SOURCE_DIR) + "/history/tests/res/alice_export.txt");
    ASSERT_GT(kept.size(), 2u);
    const std::string written = ReadBytes(target);
    EXPECT_EQ(written.size(), kept.size()) << "nothing of the longer old file is left";
    EXPECT_TRUE(written == kept) << "the export differs from the kept file";

    // Another reader's view of the same bytes: the BOM tells iconv the order, the text comes back whole.
    const testsupport::ToolRun text = testsupport::RunTool({"iconv", "-f", "UTF-16", "-t", "UTF-8", target});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.rfind("Velmo chat history\r\nContact name: alice\r\n\n\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("\ndave\tAlice Own; Ursula; Uwe; Umar; Una\t"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("Uma\t"), std::string::npos) << "the sixth recipient is left out";
    EXPECT_TRUE(text.out.ends_with("\tmessage 1\r\n")) << "the oldest row ends the file";
}

// The names in a folder, but "." and "..".
static std::vector<std::string> FolderNames(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ChatHistoryWnd, AnExportIntoAReadOnlyFolderLeavesTheOlderFileAsItWas)
{
    MakeFile(2);
    CCHMngmntDlg* dlg = Open(u"alice");
    testsupport::TempFolder folder("velmo-chatexport");
    const std::string older = "\xFF\xFE" "o\0l\0d\0\r\0\n\0";
    const std::string target = folder.WriteFile("export.txt", older);
    ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);
    struct Writable {
        std::string path;
        ~Writable() { chmod(path.c_str(), 0755); }
    } restore{folder.Path()};
    if (access(folder.Path().c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user writes into read-only folders (root)";
    SavePicker picker;
    ExportTo(dlg, m_loop, target, picker);
    // The export is done or given up once the window waits for nothing: a bounded settle.
    ASSERT_TRUE(Settle(dlg));
    Barrier();
    QCoreApplication::processEvents();

    EXPECT_TRUE(ReadBytes(target) == older) << "the older file is untouched";
    EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"export.txt"}) << "no part file is left beside it";
}

// A file a process may not grow beyond `bytes` while the object lives, as on a full disk: a write
// past it fails (EFBIG, the signal it would raise ignored), for any user, root included.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_was);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_was;
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_was);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return m_set; }

private:
    rlimit m_was{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_set = false;
};

// Exports that fail as they do for any user: the part file's name is longer than a folder entry
// may be, or the disk fills while the part file is written. Either way the older file is kept as
// it was and nothing is left beside it.
TEST_F(ChatHistoryWnd, AnExportThatCannotBeWrittenLeavesTheOlderFileAsItWas)
{
    const std::string older = "\xFF\xFE" "o\0l\0d\0\r\0\n\0";
    struct Row {
        const char* failure;
        std::string name;
        rlim_t sizeLimit; // 0: none
    };
    const Row rows[] = {
        // 254 characters: the file's name fits, "<name>.part" does not (255 at most).
        {"the part file's name is too long", std::string(250, 'x') + ".txt", 0},
        // The export is some hundred bytes: its part file is cut off after 64. The file dialog's
        // note of the folder fails as well, as on a full disk (the settings keep their old file).
        {"the disk fills while the part file is written", "export.txt", 64},
    };
    MakeFile(2);
    CCHMngmntDlg* dlg = Open(u"alice");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failure);
        testsupport::TempFolder folder("velmo-chatexport");
        const std::string target = folder.WriteFile(row.name, older);
        SavePicker picker;
        {
            std::optional<FileSizeLimit> limit;
            if (row.sizeLimit) {
                limit.emplace(row.sizeLimit);
                ASSERT_TRUE(limit->Set());
            }
            ExportTo(dlg, m_loop, target, picker);
            // The export is done or given up once the window waits for nothing: a bounded settle.
            ASSERT_TRUE(Settle(dlg));
        }
        Barrier();
        QCoreApplication::processEvents();
        EXPECT_TRUE(ReadBytes(target) == older) << "the older file is untouched";
        EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{row.name}) << "no part file is left beside it";
    }
}

// The list's own answers: cell tips, Ctrl+A, the key look-up and the sort arrow.
TEST_F(ChatHistoryWnd, TheListAnswersTipsKeysAndSortArrows)
{
    MakeFile(4);
    Sql("UPDATE d_3 SET msg_text = 'long ' || replace(hex(zeroblob(200)), '00', 'word ') WHERE msg_text = 'message 4';");
    m_names.erase(u"alice"); // nobody can name her: her cells are empty
    CCHMngmntDlg* dlg = Open(u"bob");
    CListChatHistory& list = dlg->GetList();
    ASSERT_EQ(list.GetItemCount(), 4);
    auto tip = [&](int row, int column) {
        win::ui::NMTTDISPINFOW need;
        need.hdr.code = win::ui::TTN_NEEDTEXTW;
        need.hdr.idFrom = static_cast<UINT_PTR>(ListCellToolId(row, column));
        const LRESULT shown = list.SendMessage(win::ui::WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&need));
        return shown ? std::u16string(need.lpszText) : std::u16string(u"<none>");
    };
    const std::u16string text = list.GetItem(0)->m_strText;
    ASSERT_GT(text.size(), 300u);
    EXPECT_EQ(tip(0, 3), text.substr(0, 299)) << "cut to the list's 300-unit buffer";
    EXPECT_EQ(win::Utf16ToUtf8(tip(1, 0)), "Andrew Bob") << "message 3, bob's to alice";
    EXPECT_EQ(win::Utf16ToUtf8(tip(1, 1)), "<none>") << "an empty cell shows no tip";

    list.setFocus();
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list.GetSelectedCount(), 4u);
    EXPECT_FALSE(list.SelectRowByKey(12345));
    EXPECT_EQ(list.GetSelectedCount(), 4u) << "an unknown key changes nothing";

    list.ToggleSort();
    list.ToggleSort();
    win::ui::HDITEMW item;
    item.mask = win::ui::HDI_FORMAT;
    ASSERT_TRUE(list.GetHeaderCtrl()->GetItem(2, item));
    EXPECT_EQ(item.fmt & (win::ui::HDF_SORTUP | win::ui::HDF_SORTDOWN), win::ui::HDF_SORTDOWN);
    EXPECT_EQ(list.GetSortValue(), 1);
}

} // namespace
