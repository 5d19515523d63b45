// Contact drag and drop: the two drag formats, the data object, drops delivered through Qt's drop
// events on offscreen windows, the drag source read back, and the auto-scroll on the frozen clock.
#include "guiutils/DropSource.h"
#include "guiutils/DropTarget.h"

#include "SkinTestHelpers.h"
#include "model/GUIUser.h"
#include "platform/threads/Tick.h"
#include "platform/ui/HeadlessLoop.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Window.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <map>

namespace drag_drop_tests {

namespace {

using Ids = std::vector<std::u16string>;

std::vector<BYTE> Utf16Le(const std::u16string& s)
{
    std::vector<BYTE> b;
    for (char16_t c : s) {
        b.push_back(static_cast<BYTE>(c & 0xFF));
        b.push_back(static_cast<BYTE>(c >> 8));
    }
    return b;
}

// A literal with its inner NULs.
template <size_t N> std::u16string Text(const char16_t (&s)[N]) { return std::u16string(s, N - 1); }

CObjPtr<CStorageUsers> Read(const std::vector<BYTE>& block)
{
    CObjPtr<CStorageUsers> users(new CStorageUsers);
    dropformat::ReadUsersBlock(block.data(), block.size(), *users);
    return users;
}

TEST(DropFormats, UsersBlockLayoutAndBoundedReading)
{
    const std::vector<BYTE> empty = dropformat::BuildUsersBlock({}, {});
    EXPECT_EQ(empty, std::vector<BYTE>(4, 0)) << "no users: one 32-bit zero";
    EXPECT_EQ(Read(empty)->GetCount(), 0u);

    const Ids ids{u"bob@velmo.com", u"\u05D0li@velmo.com"}, names{u"Bob", u""};
    const std::vector<BYTE> two = dropformat::BuildUsersBlock(ids, names);
    EXPECT_EQ(two.size(), 2u * ((13 + 3 + 2) + (13 + 0 + 2) + 2));
    EXPECT_EQ(two, Utf16Le(Text(u"bob@velmo.com\0Bob\0\u05D0li@velmo.com\0\0\0\0")));
    const auto back = Read(two);
    EXPECT_EQ(back->m_lstIds, ids);
    EXPECT_EQ(back->m_lstNames, names);

    struct Case {
        const char* what;
        std::vector<BYTE> block;
        Ids ids;
    };
    std::vector<BYTE> odd = two;
    odd.pop_back();
    odd.pop_back();
    odd.push_back(0); // an odd byte count: the last byte is not half of a character
    const Case cases[] = {
        {"first id empty ends the list", Utf16Le(Text(u"\0a\0b\0c\0\0\0")), {}},
        {"no terminator at all", Utf16Le(Text(u"a\0A\0bob-without-end")), {u"a"}},
        {"name without its NUL", Utf16Le(Text(u"a\0A\0b\0B")), {u"a"}},
        {"odd length", odd, ids},
        {"one byte", {0x61}, {}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.block)->m_lstIds, c.ids) << c.what;

    DWORD state = 7;
    const std::vector<BYTE> s = dropformat::BuildSourceStateBlock(0x01020304);
    EXPECT_EQ(s, (std::vector<BYTE>{4, 3, 2, 1}));
    EXPECT_TRUE(dropformat::ReadSourceStateBlock(s.data(), s.size(), state));
    EXPECT_EQ(state, 0x01020304u);
    EXPECT_FALSE(dropformat::ReadSourceStateBlock(s.data(), 3, state)) << "shorter than 4 bytes";
    EXPECT_EQ(state, 0x01020304u);
}

HGLOBAL Block(const std::vector<BYTE>& bytes)
{
    HGLOBAL h = GlobalAlloc(GHND, bytes.size());
    if (void* p = GlobalLock(h)) {
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(h);
    }
    return h;
}

std::vector<BYTE> BytesOf(HGLOBAL h)
{
    std::vector<BYTE> out(GlobalSize(h));
    if (const void* p = GlobalLock(h)) {
        std::memcpy(out.data(), p, out.size());
        GlobalUnlock(h);
    }
    return out;
}

TEST(DataObject, MatchesByMediumFormatAndAspectAndKeepsOneNodePerFormat)
{
    CDataObject* data = new CDataObject;
    const UINT users = RegisterClipboardFormatW(dropformat::kUsersFormat);
    EXPECT_EQ(users, RegisterClipboardFormatW(u"clipboard_format_users")) << "names are case-blind";
    FORMATETC f{users, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM out;
    EXPECT_EQ(data->GetData(&f, &out), DV_E_FORMATETC) << "nothing stored";

    STGMEDIUM first{TYMED_HGLOBAL, Block({1, 2, 3}), nullptr};
    ASSERT_EQ(data->SetData(&f, &first, TRUE), S_OK);
    EXPECT_EQ(first.hGlobal, nullptr) << "released on success";
    HGLOBAL kept = Block({9, 8});
    STGMEDIUM second{TYMED_HGLOBAL, kept, nullptr};
    ASSERT_EQ(data->SetData(&f, &second, FALSE), S_OK);
    EXPECT_EQ(second.hGlobal, kept) << "not released without the flag";
    GlobalFree(kept);
    EXPECT_EQ(data->GetFormatCount(), 1);

    ASSERT_EQ(data->GetData(&f, &out), S_OK);
    EXPECT_EQ(BytesOf(out.hGlobal), (std::vector<BYTE>{9, 8}));
    ReleaseStgMedium(&out);

    FORMATETC other = f;
    other.lindex = 5;
    other.tymed = TYMED_HGLOBAL | TYMED_ISTREAM;
    EXPECT_EQ(data->QueryGetData(&other), S_OK) << "lindex is not compared, medium kinds share a bit";
    other.dwAspect = DVASPECT_ICON;
    EXPECT_EQ(data->QueryGetData(&other), DV_E_FORMATETC);
    EXPECT_EQ(data->GetData(&other, &out), DV_E_FORMATETC) << "another aspect";
    other = f;
    other.tymed = TYMED_ISTREAM;
    EXPECT_EQ(data->QueryGetData(&other), DV_E_FORMATETC) << "no medium kind in common";
    EXPECT_EQ(data->EnumFormatEtc(1, nullptr), E_NOTIMPL);
    EXPECT_EQ(data->DAdvise(nullptr, 0, nullptr, nullptr), OLE_E_ADVISENOTSUPPORTED);
    data->Release();
}

TEST(DropSource, EscapeCancelsTheLeftButtonGoesOnReleaseDrops)
{
    CDropSourceBinder binder;
    IDropSource* source = binder.GetDropSource();
    EXPECT_EQ(source->QueryContinueDrag(TRUE, MK_LBUTTON), DRAGDROP_S_CANCEL);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON | MK_SHIFT), S_OK);
    EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_RBUTTON), DRAGDROP_S_DROP);
    EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
}

// A window that takes drops, recording the contacts posted to it.
class DropWnd : public win::ui::Window, public CDropTargetBinder {
public:
    std::vector<Ids> received;
    std::vector<LONG> refsWhileHandled;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VC_DROPUSERS) {
            auto* users = reinterpret_cast<CStorageUsers*>(lParam);
            received.push_back(users->m_lstIds);
            refsWhileHandled.push_back(users->RefCountObj());
            return 0;
        }
        return Window::WindowProc(message, wParam, lParam);
    }
};

void PumpPosted()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

QMimeData* UsersMime(const Ids& ids, DWORD state = 0)
{
    auto* mime = new QMimeData;
    const std::vector<BYTE> block = dropformat::BuildUsersBlock(ids, ids);
    mime->setData(QStringLiteral("CLIPBOARD_FORMAT_USERS"),
                  QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
    const std::vector<BYTE> s = dropformat::BuildSourceStateBlock(state);
    mime->setData(QStringLiteral("CLIPBOARD_FORMAT_SOURCE_STATE"),
                  QByteArray(reinterpret_cast<const char*>(s.data()), 4));
    return mime;
}

// Offers the mime data at the window's centre as Qt would: enter, then drop. Answers the drop's
// accepted action (Ignore when refused).
Qt::DropAction DragAndDrop(QWidget& w, const QMimeData& mime, Qt::DropAction* entered = nullptr)
{
    const QPointF at(w.width() / 2.0, w.height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    if (entered)
        *entered = enter.dropAction();
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

class DropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.xmppConnected = true;
        host.userById = [this](const std::u16string& id) -> CGUIUser* {
            auto it = contacts.find(id);
            if (it == contacts.end())
                return nullptr;
            it->second->AddRefObj(); // the host hands out a reference of its own
            return it->second.Get();
        };
        wnd.resize(200, 200);
        wnd.show();
    }
    void TearDown() override { wnd.Revoke(); }

    CGUIUser* Contact(const std::u16string& id, int presence, bool push = false)
    {
        CObjPtr<CGUIUser> u(new CGUIUser);
        u->SetJid(id);
        u->m_nPresence = presence;
        u->m_bOnMobilePushable = push;
        contacts[id] = u;
        return u.Get();
    }

    skintest::GuiLoopScope loop;
    velmo_test::ScopedMainDlgHost host;
    std::map<std::u16string, CObjPtr<CGUIUser>> contacts;
    DropWnd wnd;
};

TEST_F(DropTest, DefaultsTakeContactsByPresenceAndPostThemWithOneReference)
{
    Contact(u"on@v", PRESENCE_ONLINE);
    Contact(u"off@v", PRESENCE_OFFLINE);
    Contact(u"push@v", PRESENCE_OFFLINE, true);
    Contact(u"book@v", PRESENCE_UNKNOWN);
    ASSERT_TRUE(wnd.Register(wnd.GetSafeHwnd(), nullptr));
    EXPECT_TRUE(wnd.HasFormatAt(CDropTargetBinder::FORMAT_USERS) == false) << "no drag yet";

    struct Case {
        const char* what;
        Ids ids;
        bool accepted;
    };
    const Case defaults[] = {
        {"online", {u"on@v"}, true},
        {"offline with the default flags", {u"off@v"}, true},
        {"phone-book entry", {u"book@v"}, false},
        {"unknown id only", {u"nobody@v"}, false},
        {"no users", {}, false},
        {"an unknown id before a known one", {u"nobody@v", u"on@v"}, true},
    };
    for (const Case& c : defaults) {
        wnd.received.clear();
        std::unique_ptr<QMimeData> mime(UsersMime(c.ids));
        Qt::DropAction entered = Qt::IgnoreAction;
        DragAndDrop(wnd, *mime, &entered);
        EXPECT_EQ(entered, c.accepted ? Qt::CopyAction : Qt::IgnoreAction) << c.what;
        PumpPosted();
        // The default drop posts whatever users arrive; the test decides only the drag feedback.
        ASSERT_EQ(wnd.received.size(), 1u) << c.what;
        EXPECT_EQ(wnd.received[0], c.ids) << c.what;
        EXPECT_EQ(wnd.refsWhileHandled.back(), 1) << "the message's own reference";
    }

    // The call window's settings: offline and invisible refused unless reachable by push.
    wnd.SetAcceptPresence(FALSE, PRESENCE_OFFLINE);
    wnd.SetAcceptPresence(FALSE, PRESENCE_INVISIBLE);
    wnd.m_bAcceptPushReachable = TRUE;
    EXPECT_FALSE(wnd.GetAcceptPresence(PRESENCE_OFFLINE_UNSEEN));
    EXPECT_FALSE(wnd.GetAcceptPresence(42));
    for (const Case& c : {Case{"offline", {u"off@v"}, false}, Case{"offline but push-reachable", {u"push@v"}, true}}) {
        std::unique_ptr<QMimeData> mime(UsersMime(c.ids));
        Qt::DropAction entered = Qt::IgnoreAction;
        DragAndDrop(wnd, *mime, &entered);
        EXPECT_EQ(entered, c.accepted ? Qt::CopyAction : Qt::IgnoreAction) << c.what;
    }
    PumpPosted();
    EXPECT_EQ(wnd.GetDataObject(), nullptr) << "released after the drop";
}

TEST_F(DropTest, FilesAndSourceStateAreReadWhenEnabledAndAGoneWindowGetsNothing)
{
    ASSERT_TRUE(wnd.Register(wnd.GetSafeHwnd(), nullptr));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report \u00e9.txt"));
    std::unique_ptr<QMimeData> mime(UsersMime({u"on@v"}, 3));
    mime->setUrls({QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://example.org/x"))});
    IDataObject* data = win::ui::CreateMimeDataObject(mime.get());
    wnd.SetDataObject(data);
    data->Release();
    EXPECT_FALSE(wnd.HasFormatAt(CDropTargetBinder::FORMAT_FILES)) << "disabled by default";
    EXPECT_TRUE(wnd.HasFormat(CF_HDROP));
    EXPECT_TRUE(wnd.HasFormatNamed(u"CLIPBOARD_FORMAT_SOURCE_STATE"));
    wnd.m_pFormats[CDropTargetBinder::FORMAT_FILES]->m_bEnabled = TRUE;
    EXPECT_TRUE(wnd.HasFormatAt(CDropTargetBinder::FORMAT_FILES));
    CObjPtr<CStorageFiles> files(new CStorageFiles);
    ASSERT_TRUE(wnd.GetDroppedFiles(files.Get()));
    EXPECT_EQ(files->m_lstFiles, (Ids{win::ui::FromQ(file)})) << "local files only";
    CObjPtr<CStorageSourceState> state(new CStorageSourceState);
    ASSERT_TRUE(wnd.GetDroppedSourceState(state.Get())) << "read whether or not the descriptor is enabled";
    EXPECT_EQ(state->m_dwState, 3u);
    EXPECT_EQ(files->RefCountObj(), 1) << "the readers give back their reference";
    wnd.SetDataObject(nullptr);
    EXPECT_FALSE(wnd.GetDroppedSourceState(state.Get())) << "no drag";

    // A window gone before its drop: nothing posted, no effect.
    Contact(u"on@v", PRESENCE_ONLINE);
    wnd.m_hWnd = reinterpret_cast<HWND>(0x7FFFFFF0);
    CDropTarget* target = new CDropTarget(&wnd);
    IDataObject* users = win::ui::CreateMimeDataObject(mime.get());
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->Drop(users, 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    users->Release();
    target->Release();
    wnd.m_hWnd = wnd.GetSafeHwnd();
    PumpPosted();
    EXPECT_TRUE(wnd.received.empty());
}

TEST_F(DropTest, AUsersMessageWhoseWindowWentIsReleasedUndelivered)
{
    Contact(u"on@v", PRESENCE_ONLINE);
    auto gone = std::make_unique<DropWnd>();
    gone->Register(gone->GetSafeHwnd(), nullptr);
    std::unique_ptr<QMimeData> mime(UsersMime({u"on@v"}));
    IDataObject* data = win::ui::CreateMimeDataObject(mime.get());
    gone->SetDataObject(data);
    data->Release();
    EXPECT_EQ(gone->OnDrop(0, 0, 0), DROPEFFECT_COPY);
    gone->SetDataObject(nullptr);
    gone->Revoke();
    // The queued message's users block, held here as well to see the message let go of it.
    CObjPtr<CStorageUsers> block;
    {
        MSG queued{}; // holds the payload too while it lives
        ASSERT_TRUE(PeekMessageW(&queued, nullptr, WM_VC_DROPUSERS, WM_VC_DROPUSERS, PM_NOREMOVE));
        block = reinterpret_cast<CStorageUsers*>(queued.lParam);
    }
    ASSERT_TRUE(block);
    EXPECT_EQ(block->RefCountObj(), 2) << "the message's own reference and this one";
    gone->DestroyWindow();
    // Dispatching drops the message for the window that went, and with it its reference.
    PumpPosted();
    EXPECT_EQ(block->RefCountObj(), 1);
    EXPECT_TRUE(gone->received.empty());
    MSG left{};
    EXPECT_FALSE(PeekMessageW(&left, nullptr, WM_VC_DROPUSERS, WM_VC_DROPUSERS, PM_NOREMOVE));
}

TEST_F(DropTest, TheDragCarriesTheUsersAndSourceStateBlocksByteForByte)
{
    CObjPtr<CStorageUsers> users(new CStorageUsers);
    users->Add(u"bob@velmo.com", u"Bob");
    users->Add(u"al@velmo.com", u"Al");
    std::unique_ptr<QMimeData> dragged;
    win::ui::SetDragObserver([&](const QMimeData& m) {
        dragged = std::make_unique<QMimeData>();
        for (const QString& f : m.formats())
            dragged->setData(f, m.data(f));
    });
    CDropSourceBinder source;
    source.StartDrag(users.Get(), 2);
    win::ui::SetDragObserver(nullptr);
    ASSERT_TRUE(dragged);
    const std::vector<BYTE> expected = dropformat::BuildUsersBlock(users->m_lstIds, users->m_lstNames);
    EXPECT_EQ(dragged->data(QStringLiteral("CLIPBOARD_FORMAT_USERS")),
              QByteArray(reinterpret_cast<const char*>(expected.data()), static_cast<qsizetype>(expected.size())));
    EXPECT_EQ(dragged->data(QStringLiteral("CLIPBOARD_FORMAT_SOURCE_STATE")), QByteArray("\x02\0\0\0", 4));
    EXPECT_EQ(users->RefCountObj(), 1) << "the drag's hold is given back";

    // Read back on the drop side.
    Contact(u"al@velmo.com", PRESENCE_AWAY);
    ASSERT_TRUE(wnd.Register(wnd.GetSafeHwnd(), nullptr));
    EXPECT_EQ(DragAndDrop(wnd, *dragged), Qt::CopyAction);
    PumpPosted();
    ASSERT_EQ(wnd.received.size(), 1u);
    EXPECT_EQ(wnd.received[0], users->m_lstIds);

    // A drag of nobody writes the 4-byte empty block, and the default test refuses it.
    CDataObject* none = nullptr;
    ASSERT_TRUE(CDropSourceBinder::InitializeDataObject(nullptr, 0, &none));
    FORMATETC f{RegisterClipboardFormatW(dropformat::kUsersFormat), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m;
    ASSERT_EQ(none->GetData(&f, &m), S_OK);
    EXPECT_EQ(BytesOf(m.hGlobal), std::vector<BYTE>(4, 0));
    ReleaseStgMedium(&m);
    wnd.SetDataObject(none);
    DWORD effect = 9;
    EXPECT_FALSE(wnd.CanDrop(0, 0, 0, effect));
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    wnd.SetDataObject(nullptr);
    none->Release();
}

// The auto-scroll on the headless loop, whose timers run on the tick clock.
TEST(AutoScroll, ScrollsAfter400MsThenEvery200AndStopsOutsideTheZones)
{
    win::ui::HeadlessLoop loop;
    win::ui::SetProcessGuiLoop(&loop);
    win::FreezeTickClock(true);
    const int64_t offset = win::GetTickOffset();
    std::vector<WPARAM> scrolls;
    HWND list = win::CreateWindowId([&](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == WM_VSCROLL)
            scrolls.push_back(wParam);
        return 0;
    });
    {
        DropWnd tree;
        tree.resize(100, 200);
        tree.show();
        ASSERT_TRUE(tree.Register(tree.GetSafeHwnd(), list));
        auto advance = [&](int ms) {
            win::SetTickOffset(win::GetTickOffset() + ms);
            while (loop.PumpPending()) {
            }
        };
        auto at = [&](int y) {
            const POINT s = tree.ClientToScreen(POINT{50, y});
            const POINTL p{s.x, s.y};
            tree.AutoScroll(&p);
        };
        at(10);
        EXPECT_EQ(CDropTargetBinder::GetAutoScrollState(), 1);
        advance(199);
        at(20); // still in the zone: the timer runs on
        advance(1);
        EXPECT_EQ(CDropTargetBinder::GetAutoScrollState(), 2);
        EXPECT_TRUE(scrolls.empty());
        advance(199);
        EXPECT_TRUE(scrolls.empty());
        advance(1);
        EXPECT_EQ(scrolls, (std::vector<WPARAM>{SB_LINEUP})) << "first line 400 ms after entering";
        advance(200);
        advance(200);
        EXPECT_EQ(scrolls.size(), 3u);

        at(185); // the bottom zone re-arms
        EXPECT_EQ(CDropTargetBinder::GetAutoScrollState(), 3);
        advance(200);
        EXPECT_EQ(CDropTargetBinder::GetAutoScrollState(), 4);
        advance(199);
        EXPECT_EQ(scrolls.size(), 3u);
        advance(1);
        ASSERT_EQ(scrolls.size(), 4u);
        EXPECT_EQ(scrolls.back(), static_cast<WPARAM>(SB_LINEDOWN));

        at(100); // the middle stops it
        EXPECT_EQ(CDropTargetBinder::GetAutoScrollState(), 0);
        advance(1000);
        EXPECT_EQ(scrolls.size(), 4u);

        at(0);
        tree.AutoScroll(nullptr); // leaving or dropping
        EXPECT_EQ(CDropTargetBinder::GetAutoScrollState(), 0);
        advance(1000);
        EXPECT_EQ(scrolls.size(), 4u);
        tree.Revoke();
    }
    win::DestroyWindowId(list);
    win::SetTickOffset(offset);
    win::FreezeTickClock(false);
    win::ui::SetProcessGuiLoop(nullptr);
}

} // namespace

} // namespace drag_drop_tests
