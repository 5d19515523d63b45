// What a user sees of a contact tree, grabbed offscreen: pictures, presence, overlays, texts and row
// buttons of each layout, group rows, the compact list's row sizes, and the hover hints. The skin
// pictures are flat colours made from their numbers, so a pixel tells which picture and frame is there.
#include "rosterui/tests/PictureProbes.h"
#include "rosterui/tests/TreeTestSupport.h"
#include "testing/GoldenPicture.h"
#include "testing/ScriptedHosts.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

namespace group_tree_draw_tests {

using namespace treetest;
using win::ui::HTREEITEM;

namespace {

using picture_probes::Skin;

const QColor kBackground(26, 26, 26), kHighlight(41, 41, 41);

class TreeDraw : public TreeFixture {
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        main.dlg = reinterpret_cast<CVelmoDlg*>(&main);
        SetMainDlgHost(&main);
        tree->m_wFlags = TREE_OWN_LIST;
    }
    void TearDown() override
    {
        SetMainDlgHost(nullptr);
        TreeFixture::TearDown();
    }
    // The tree holding only these contacts.
    void Show(std::initializer_list<CObjPtr<CGUIUser>> users)
    {
        tree->SetUsers(Users(users).Get());
        ASSERT_TRUE(Settle());
    }
    QImage Grab()
    {
        tree->Invalidate();
        tree->repaint();
        return tree->grab().toImage();
    }
    HTREEITEM Row(const CObjPtr<CGUIUser>& u)
    {
        std::list<HTREEITEM> rows;
        tree->GetUserItems(u.Get(), rows);
        return rows.empty() ? nullptr : rows.front();
    }
    RECT RowRect(HTREEITEM h)
    {
        RECT r{};
        EXPECT_TRUE(tree->GetItemRect(h, &r));
        return r;
    }
    // The brightest red of a rectangle's pixels (texts are grey or white on the dark rows).
    static int Brightest(const QImage& image, const RECT& r)
    {
        int best = 0;
        for (int y = std::max<long>(0, r.top); y < std::min<long>(image.height(), r.bottom); ++y)
            for (int x = std::max<long>(0, r.left); x < std::min<long>(image.width(), r.right); ++x)
                best = std::max(best, qRed(image.pixel(x, y)));
        return best;
    }
    // The last column of a rectangle holding a pixel brighter than the row.
    static int LastLit(const QImage& image, const RECT& r)
    {
        int last = -1;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < std::min<long>(image.width(), r.right); ++x)
                if (qRed(image.pixel(x, y)) > 90)
                    last = std::max(last, x);
        return last;
    }

    velmo_test::ScriptedMainDlgHost main;
};

CObjPtr<CGUIUser> Person(int presence, DWORD flags = 1, const std::u16string& name = u"Amy")
{
    CObjPtr<CGUIUser> u = Contact(u"amy@velmo.com", name, presence);
    u->m_dwSubscription = flags;
    return u;
}

CObjPtr<CGUIUser> PhoneBookEntry()
{
    CObjPtr<CGUIUser> u = Contact(CGUIUser::MakePhoneBookJid(7), u"Pete", PRESENCE_UNKNOWN, {}, false);
    u->SetGroups({Tr(u"Phone")});
    return u;
}

} // namespace

TEST_F(TreeDraw, NormalRowsShowPresenceOverlaysAndNameBrightnessByAvailability)
{
    struct Case {
        const char* what;
        int presence;
        DWORD flags;
        bool push;
        QColor presenceIcon; // at the icon's centre (7 + 7, 6 + 7)
        QColor square;       // the picture square's centre (45, 22)
        bool bright;         // the name in the available colour
    };
    const Case cases[] = {
        {"online", PRESENCE_ONLINE, 1, false, Skin(17031, 2), Skin(17011), true},
        {"offline is dimmed", PRESENCE_OFFLINE, 1, false, Skin(17031, 0), Skin(16238), false},
        {"invisible shows offline, dimmed", PRESENCE_INVISIBLE, 1, false, Skin(17031, 0), Skin(16238), false},
        {"unconfirmed shows the question mark, dimmed", PRESENCE_UNKNOWN, 1, false, Skin(17031, 5), Skin(16238), false},
        {"blocked online: block mark only", PRESENCE_ONLINE, 1 | 8, false, Skin(17031, 2), Skin(16243), true},
        {"blocked offline: dimmed with block mark", PRESENCE_OFFLINE, 1 | 8, false, Skin(17031, 0), Skin(16244), false},
        {"offline on mobile: available, mobile icon", PRESENCE_OFFLINE, 1, true, Skin(16302), Skin(17011), true},
    };
    main.xmppConnected = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CObjPtr<CGUIUser> u = Person(c.presence, c.flags);
        u->m_bOnMobilePushable = c.push ? 1 : 0;
        u->m_sStatusText = u"at work";
        Show({u});
        const RECT row = RowRect(Row(u));
        ASSERT_EQ(row.bottom - row.top, 45);
        const QImage shot = Grab();
        EXPECT_PIXEL(shot, row.left + 14, row.top + 13, c.presenceIcon);
        EXPECT_PIXEL(shot, row.left + 45, row.top + 22, c.square);
        // The picture's side bars are repainted in the row's background.
        EXPECT_PIXEL(shot, row.left + 24, row.top + 20, kBackground);
        EXPECT_PIXEL(shot, row.left + 66, row.top + 20, kBackground);
        // Top line and bottom line.
        EXPECT_PIXEL(shot, row.left + 3, row.top, QColor(39, 39, 39));
        EXPECT_PIXEL(shot, row.left + 3, row.bottom - 1, QColor(0, 0, 0));
        const int name = Brightest(shot, RECT{row.left + 75, row.top + 3, row.right - 88, row.top + 18});
        const int status = Brightest(shot, RECT{row.left + 75, row.top + 18, row.right - 88, row.top + 33});
        if (c.bright) {
            EXPECT_GT(name, 200);
            EXPECT_GT(status, 120);
        } else {
            EXPECT_LE(name, 170);
            EXPECT_GT(name, 100);
            EXPECT_LE(status, 76); // the dimmed status colour is dark orange
        }
    }
}

TEST_F(TreeDraw, HotAndSelectedRowsLightTheirBackgroundAndSideBars)
{
    CObjPtr<CGUIUser> a = Person(PRESENCE_ONLINE), b = Contact(u"bob@velmo.com", u"Bob", PRESENCE_ONLINE);
    Show({a, b});
    const RECT ra = RowRect(Row(a)), rb = RowRect(Row(b));
    tree->m_hHot = Row(a);
    tree->GetRecord(Row(b))->SetSelected(TRUE);
    const QImage shot = Grab();
    for (const RECT& row : {ra, rb}) {
        EXPECT_PIXEL(shot, row.left + 3, row.top + 30, kHighlight);
        EXPECT_PIXEL(shot, row.left + 24, row.top + 20, kHighlight);
        EXPECT_PIXEL(shot, row.left + 66, row.top + 20, kHighlight);
    }
    tree->GetRecord(Row(b))->SetSelected(FALSE);
    tree->m_hHot = nullptr;
    EXPECT_PIXEL(Grab(), rb.left + 3, rb.top + 30, kBackground);
}

TEST_F(TreeDraw, RowButtonsDrawTheFrameOfTheirStateAndOnlyWhereTheRowKindShowsThem)
{
    CObjPtr<CGUIUser> on = Person(PRESENCE_ONLINE);
    CObjPtr<CGUIUser> off = Contact(u"ole@velmo.com", u"Ole", PRESENCE_OFFLINE);
    off->m_dwSubscription = 1;
    CObjPtr<CGUIUser> stranger = Contact(u"sue@velmo.com", u"Sue", PRESENCE_ONLINE);
    Show({on, off, stranger});
    const RECT r = RowRect(Row(on)), ro = RowRect(Row(off)), rs = RowRect(Row(stranger));
    CGroupTreeItem* rec = tree->GetRecord(Row(on));

    // Subscribed and reachable: video call (R-80, T+17) and chat (R-48, T+17); the row menu (R-23, T).
    for (int state : {0, 1, 2}) {
        rec->m_buttons[0]->state = state;
        rec->m_buttons[6]->state = state == 2 ? 3 : state;
        const QImage shot = Grab();
        EXPECT_PIXEL(shot, r.right - 80 + 9, r.top + 17 + 9, Skin(16224, state));
        EXPECT_PIXEL(shot, r.right - 48 + 9, r.top + 17 + 9, Skin(16222, 0));
        EXPECT_PIXEL(shot, r.right - 23 + 11, r.top + 22, Skin(16230, state == 2 ? 3 : state));
    }
    rec->m_buttons[0]->state = 0;
    rec->m_buttons[6]->state = 0;
    QImage shot = Grab();
    // Subscribed, offline: chat and the video message (R-79, T+15); not subscribed: the request again.
    EXPECT_PIXEL(shot, ro.right - 48 + 9, ro.top + 17 + 9, Skin(16222, 0));
    EXPECT_PIXEL(shot, ro.right - 79 + 3, ro.top + 15 + 3, Skin(16226, 0));
    EXPECT_PIXEL(shot, rs.right - 48 + 9, rs.top + 14 + 9, Skin(2308, 0));
    EXPECT_PIXEL(shot, rs.right - 80 + 9, rs.top + 17 + 9, kBackground);

    // "Hide actions buttons": only the row menu.
    tree->m_bShowActionButtons = FALSE;
    shot = Grab();
    EXPECT_PIXEL(shot, r.right - 80 + 9, r.top + 17 + 9, kBackground);
    EXPECT_PIXEL(shot, r.right - 48 + 9, r.top + 17 + 9, kBackground);
    EXPECT_PIXEL(shot, r.right - 23 + 11, r.top + 22, Skin(16230, 0));
    tree->m_bShowActionButtons = TRUE;

    // Another tree than the own list: the menu only; only special groups: not even the menu.
    tree->m_wFlags = 0;
    shot = Grab();
    EXPECT_PIXEL(shot, r.right - 80 + 9, r.top + 17 + 9, kBackground);
    EXPECT_PIXEL(shot, r.right - 23 + 11, r.top + 22, Skin(16230, 0));
    tree->m_wFlags = TREE_OWN_LIST | TREE_SPECIAL_GROUPS_ONLY;
    shot = Grab();
    EXPECT_PIXEL(shot, r.right - 23 + 11, r.top + 22, kBackground);
    EXPECT_PIXEL(shot, r.right - 80 + 9, r.top + 17 + 9, Skin(16224, 0));
}

TEST_F(TreeDraw, LargeRowsAndThePhoneBookEntryInTheNormalLayout)
{
    CObjPtr<CGUIUser> u = Person(PRESENCE_OFFLINE, 1 | 8);
    CObjPtr<CGUIUser> pb = PhoneBookEntry();
    tree->SetViewMode(1);
    Show({u, pb});
    const RECT r = RowRect(Row(u)), rp = RowRect(Row(pb));
    ASSERT_EQ(r.bottom - r.top, 90);
    ASSERT_EQ(rp.bottom - rp.top, 45);
    const QImage shot = Grab();
    EXPECT_PIXEL(shot, r.left + 17, r.top + 14, Skin(17031, 0));
    EXPECT_PIXEL(shot, r.left + 64, r.top + 43, Skin(16242)); // large dimming with block mark
    EXPECT_PIXEL(shot, r.left + 24, r.top + 40, kBackground);
    EXPECT_PIXEL(shot, r.left + 105, r.top + 40, kBackground);
    EXPECT_PIXEL(shot, r.right - 31 + 15, r.top + 45, Skin(16229, 0));
    EXPECT_PIXEL(shot, r.right - 62 + 13, r.top + 57 + 13, Skin(16223, 0)); // chat, large
    // The phone-book entry: its picture in the normal square, no presence, the normal menu.
    EXPECT_PIXEL(shot, rp.left + 45, rp.top + 22, Skin(16185));
    EXPECT_PIXEL(shot, rp.left + 14, rp.top + 13, kBackground);
    EXPECT_PIXEL(shot, rp.right - 23 + 11, rp.top + 22, Skin(16230, 0));
    EXPECT_PIXEL(shot, rp.right - 79 + 9, rp.top + 17 + 9, Skin(2364, 0)); // phone call
}

TEST_F(TreeDraw, SmallRowsShowOneIconAndFlatListRowsTheirPicture)
{
    CObjPtr<CGUIUser> on = Person(PRESENCE_ONLINE);
    CObjPtr<CGUIUser> blocked = Contact(u"bea@velmo.com", u"Bea", PRESENCE_OFFLINE);
    blocked->m_dwSubscription = 1 | 8;
    CObjPtr<CGUIUser> mail = Contact(u"EMAIL:eve@mail.com", u"Eve", PRESENCE_OFFLINE, {}, false);
    tree->SetViewMode(2);
    Show({on, blocked});
    RECT r = RowRect(Row(on));
    const RECT rb = RowRect(Row(blocked));
    ASSERT_EQ(r.bottom - r.top, 30);
    QImage shot = Grab();
    EXPECT_PIXEL(shot, r.left + 20, r.top + 13, Skin(17031, 2));
    EXPECT_PIXEL(shot, rb.left + 20, rb.top + 14, Skin(16245)); // the unavailable block mark
    EXPECT_PIXEL(shot, r.right - 24 + 11, r.top + 15, Skin(16228, 0));
    EXPECT_PIXEL(shot, r.right - 80, r.top + 15, kBackground); // no call button in small rows

    tree->SetViewMode(3);
    Show({on, mail});
    r = RowRect(Row(on));
    const RECT rm = RowRect(Row(mail));
    shot = Grab();
    ASSERT_EQ(r.bottom - r.top, 45);
    EXPECT_PIXEL(shot, r.left + 24, r.top + 16, Skin(17031, 2));
    EXPECT_PIXEL(shot, r.left + 55, r.top + 21, Skin(17011));
    EXPECT_PIXEL(shot, r.left + 34, r.top + 21, kBackground);
    EXPECT_PIXEL(shot, r.right - 23 + 11, r.top + 22, Skin(16230, 0));
    EXPECT_PIXEL(shot, rm.left + 55, rm.top + 21, Skin(16105));
    EXPECT_PIXEL(shot, rm.right - 23 + 11, rm.top + 22, kBackground); // e-mail contacts have no menu
}

TEST_F(TreeDraw, GroupRowsShowArrowNameAndCountAndCollapsedGroupsHideTheirContacts)
{
    CObjPtr<CGUIUser> u = Person(PRESENCE_ONLINE);
    Show({u});
    CGroupTreeItem* group = tree->GetRecord(tree->GetParentItem(Row(u)));
    ASSERT_TRUE(group && !group->m_spUser);
    const RECT g = RowRect(group->m_hItem), r = RowRect(Row(u));
    ASSERT_EQ(g.bottom - g.top, 18);
    QImage shot = Grab();
    EXPECT_PIXEL(shot, g.left + 8, g.top + 8, Skin(16231, 0));
    // A long name ends in its ellipsis; the count is drawn from 20 pixels before the edge.
    group->m_strGroup = std::u16string(80, u'W');
    shot = Grab();
    EXPECT_GT(Brightest(shot, RECT{g.right - 20, g.top + 1, g.right, g.bottom - 3}), 150);
    tree->m_wFlags |= TREE_SPECIAL_GROUPS_ONLY;
    shot = Grab();
    EXPECT_LT(Brightest(shot, RECT{g.right - 19, g.top + 1, g.right, g.bottom - 3}), 60);
    tree->m_wFlags = TREE_OWN_LIST;

    // Collapsed: the arrow points right and the contact is not drawn though its row is still there.
    group->m_bExpanded = 0;
    shot = Grab();
    EXPECT_PIXEL(shot, g.left + 8, g.top + 8, Skin(16231, 1));
    EXPECT_PIXEL(shot, r.left + 45, r.top + 22, kBackground);
    EXPECT_PIXEL(shot, r.left + 14, r.top + 13, kBackground);
}

TEST_F(TreeDraw, NamesAndStatusMessagesAreDrawnAsPlainText)
{
    CObjPtr<CGUIUser> tagged = Person(PRESENCE_ONLINE, 1, u"<B>W</B>");
    Show({tagged});
    const RECT r = RowRect(Row(tagged));
    const int taggedEnd = LastLit(Grab(), RECT{r.left + 75, r.top + 3, r.right - 88, r.top + 18});
    CObjPtr<CGUIUser> plain = Person(PRESENCE_ONLINE, 1, u"W");
    Show({plain});
    const int plainEnd = LastLit(Grab(), RECT{r.left + 75, r.top + 3, r.right - 88, r.top + 18});
    ASSERT_GT(plainEnd, r.left + 75);
    // The tags are characters of the name, not bold markup.
    EXPECT_GT(taggedEnd, plainEnd + 20);
}

TEST_F(TreeDraw, CompactListsFitTheirRowsToTheWindow)
{
    tree->m_nViewMode = 3;
    tree->m_bCompact = TRUE;
    const RECT client = tree->GetClientRect();
    const long height = client.bottom - client.top;
    ASSERT_GE(height, 360);
    ASSERT_LT(height, 450);
    std::vector<CObjPtr<CGUIUser>> people;
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    for (int i = 0; i < 10; ++i) {
        std::u16string jid = u"p0@velmo.com";
        jid[1] = static_cast<char16_t>(u'0' + i);
        people.push_back(Contact(jid, jid.substr(0, 2), PRESENCE_ONLINE));
    }
    const auto fill = [&](int n) {
        CObjPtr<CGUIUsers> set(new CGUIUsers);
        for (int i = 0; i < n; ++i)
            set->SetAt(people[i]->GetUserName(), people[i]);
        tree->SetUsers(set.Get());
        ASSERT_TRUE(Settle());
    };
    const auto menuWidth = [&] {
        HTREEITEM first = tree->GetChildItem(tree->GetRootItem());
        return tree->GetRecord(first)->m_buttons[6]->Width();
    };

    fill(4); // 4 rows of 90 pixels fit
    tree->SendMessage(WM_GROUPTREE_FIT_ROWS, 0, 0);
    EXPECT_EQ(tree->m_nCompactSize, 1);
    EXPECT_EQ(tree->GetFirstRowUnits(), 30);
    EXPECT_EQ(menuWidth(), 31);
    RECT r = RowRect(Row(people[0]));
    EXPECT_EQ(r.bottom - r.top, 90);
    QImage shot = Grab();
    EXPECT_PIXEL(shot, r.left + 17, r.top + 14, Skin(17031, 2)); // the large layout's presence place

    fill(10); // ten rows: 450 > the height, small rows
    tree->UpdateCompactRowSize();
    EXPECT_EQ(tree->m_nCompactSize, 2);
    EXPECT_EQ(tree->GetFirstRowUnits(), 10);
    EXPECT_EQ(menuWidth(), 23);
    r = RowRect(Row(people[0]));
    EXPECT_EQ(r.bottom - r.top, 30);

    // A smaller window refits once the tree has been painted.
    fill(4);
    tree->UpdateCompactRowSize();
    ASSERT_EQ(tree->GetFirstRowUnits(), 30);
    Grab();
    ASSERT_TRUE(tree->m_bPainted);
    tree->resize(tree->width(), 200);
    EXPECT_EQ(tree->m_nCompactSize, 0);
    EXPECT_EQ(tree->GetFirstRowUnits(), 15);
    EXPECT_EQ(menuWidth(), 23);
}

TEST_F(TreeDraw, HintsShowTheRowTextOrTheButtonUnderTheMouse)
{
    tree->CreateHintTip();
    win::ui::ToolTipCtrl& tip = tree->GetToolTip();
    ASSERT_TRUE(tip.IsCreated());
    EXPECT_EQ(tip.GetStyle(), win::ui::TTS_ALWAYSTIP | win::ui::TTS_NOPREFIX);
    EXPECT_EQ(tip.GetMaxTipWidth(), 1024);
    EXPECT_TRUE(tip.HasTool(1));

    CObjPtr<CGUIUser> on = Person(PRESENCE_ONLINE);
    on->m_sStatusText = u"<b>busy</b>";
    CObjPtr<CGUIUser> off = Contact(u"ole@velmo.com", u"Ole", PRESENCE_OFFLINE);
    off->m_dwSubscription = 1;
    CObjPtr<CGUIUser> stranger = Contact(u"sue@velmo.com", u"Sue", PRESENCE_UNKNOWN);
    CObjPtr<CGUIUser> pete = PhoneBookEntry();
    for (auto [kind, number] : {std::pair{3, u"999"}, std::pair{1, u"555"}}) {
        CObjPtr<CGUIUser::CUserExtraData> phone(new CGUIUser::CUserExtraData);
        phone->m_nType = kind;
        phone->m_sNumber = number;
        pete->m_ExtraData.Add(phone);
    }
    Show({on, off, stranger, pete});
    const auto hover = [&](const QPoint& at) {
        QTest::mouseMove(tree, at + QPoint(1, 1));
        QTest::mouseMove(tree, at);
        return tip.GetToolText(1);
    };
    const auto button = [&](const CObjPtr<CGUIUser>& u, int b) {
        const RECT row = RowRect(Row(u));
        const RECT r = tree->GetSpecialBtnRect(b, row, tree->GetRecord(Row(u)));
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    const RECT ron = RowRect(Row(on));
    EXPECT_EQ(hover(QPoint(ron.left + 100, ron.top + 10)), u"Amy - Online\r\n'<b>busy</b>'");
    EXPECT_EQ(tip.GetToolRect(1).top, ron.top);
    // The tip shows the status message on its own line, as the characters it holds.
    ASSERT_TRUE(tip.IsShown());
    EXPECT_EQ(tip.ShownText(), u"Amy - Online\r\n'<b>busy</b>'");
    int plainLabels = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* label = qobject_cast<QLabel*>(w); label && label->isVisible() && label->text() == "Amy - Online\n'<b>busy</b>'")
            plainLabels += label->textFormat() == Qt::PlainText ? 1 : 0;
    EXPECT_EQ(plainLabels, 1);
    EXPECT_EQ(hover(button(on, 0)), Tr(u"Start video call"));
    EXPECT_EQ(tip.GetToolRect(1).left, ron.right - 80);
    EXPECT_EQ(hover(button(on, 3)), Tr(u"Start chat"));
    EXPECT_EQ(hover(button(off, 3)), Tr(u"Send an offline chat message"));
    EXPECT_EQ(hover(button(off, 2)), Tr(u"Record & send video message"));
    EXPECT_EQ(hover(button(stranger, 4)), Tr(u"Resend an invitation to communicate"));
    const RECT rst = RowRect(Row(stranger));
    EXPECT_EQ(hover(QPoint(rst.left + 100, rst.top + 10)),
              u"Sue - " + Tr(u"This user has not added you to his/her contact list."));

    const RECT rp = RowRect(Row(pete));
    EXPECT_EQ(hover(QPoint(rp.left + 100, rp.top + 10)), u"Pete\n555");
    EXPECT_EQ(hover(button(pete, 5)), Tr(u"Send Call Me link"));

    // With several contacts selected the hint still shows.
    tree->GetRecord(Row(on))->SetSelected(TRUE);
    tree->GetRecord(Row(off))->SetSelected(TRUE);
    EXPECT_EQ(hover(button(on, 3)), Tr(u"Start chat"));

    // "Hide actions buttons": no button hints, the row text over the buttons.
    tree->m_bShowActionButtons = FALSE;
    EXPECT_EQ(hover(button(off, 3)), u"Ole - Offline");
}

TEST_F(TreeDraw, EachViewModeLooksAsKept)
{
    main.xmppConnected = true;
    CObjPtr<CGUIUser> amy = Person(PRESENCE_ONLINE);
    amy->m_sStatusText = u"In the garden";
    CObjPtr<CGUIUser> ole = Contact(u"ole@velmo.com", u"Ole", PRESENCE_OFFLINE);
    ole->m_dwSubscription = 1;
    CObjPtr<CGUIUser> bea = Contact(u"bea@velmo.com", u"Bea", PRESENCE_AWAY);
    bea->m_dwSubscription = 1 | 8;
    CObjPtr<CGUIUser> mo = Contact(u"mo@velmo.com", u"Mo", PRESENCE_OFFLINE);
    mo->m_dwSubscription = 1;
    mo->m_bOnMobilePushable = 1;
    CObjPtr<CGUIUser> sue = Contact(u"sue@velmo.com", u"Sue with a rather long name for the row", PRESENCE_UNKNOWN);
    CObjPtr<CGUIUser> eve = Contact(u"EMAIL:eve@mail.com", u"Eve", PRESENCE_OFFLINE, {}, false);
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        tree->SetViewMode(mode);
        if (mode == 3)
            Show({amy, ole, bea, mo, sue, eve});
        else
            Show({amy, ole, bea, mo, sue, PhoneBookEntry()});
        tree->m_hHot = Row(amy);
        tree->GetRecord(Row(ole))->SetSelected(TRUE);
        testsupport::ExpectLikeKeptPicture(Grab(), "rosterui/tests/res", "rosterui/tests-out",
                                           "tree_mode" + std::to_string(mode));
        tree->m_hHot = nullptr;
    }
}

TEST_F(TreeDraw, SocialChatContactsAndTheWebCallEntryShowTheirOwnMarks)
{
    std::u16string& xmppDomain = CGlobalParams::GetInstance()->m_Facebook.m_sXmppDomain;
    struct Restore {
        std::u16string& field;
        std::u16string saved;
        ~Restore() { field = saved; }
    } restore{xmppDomain, xmppDomain};
    xmppDomain = GetSocialChatDomain();
    CObjPtr<CGUIUser> sam = Contact(u"-100@" + GetSocialChatDomain(), u"Sam", PRESENCE_OFFLINE, {u"Work"});
    ASSERT_TRUE(sam->IsFacebookUser() && sam->IsFacebookXmppUser());
    CObjPtr<CGUIUser> web = Contact(u"BUDDY:webcall", u"Web Call", PRESENCE_ONLINE, {}, false);
    web->m_bHasVideoMessage = 1;
    Show({sam, web});
    ASSERT_TRUE(Row(sam) && Row(web));
    RECT rs = RowRect(Row(sam));
    const RECT rw = RowRect(Row(web));
    QImage shot = Grab();
    // Normal rows: the chat domain always shows online; the grey badge's right edge at column 65.
    EXPECT_PIXEL(shot, rs.left + 14, rs.top + 13, Skin(17031, 2));
    EXPECT_PIXEL(shot, rs.left + 65 - 7, rs.top + 3 + 6, Skin(16235));
    // The Web Call entry: the service logo, no presence, no menu, the video-message button while
    // one is waiting.
    EXPECT_PIXEL(shot, rw.left + 45, rw.top + 22, Skin(16178));
    EXPECT_PIXEL(shot, rw.left + 14, rw.top + 13, kBackground);
    EXPECT_PIXEL(shot, rw.right - 12, rw.top + 22, kBackground);
    EXPECT_PIXEL(shot, rw.right - 48 + 9, rw.top + 17 + 9, Skin(16181, 0));
    web->m_bHasVideoMessage = 0;
    EXPECT_PIXEL(Grab(), rw.right - 48 + 9, rw.top + 17 + 9, kBackground);

    // Large rows take the presence as it is; the large badge turns blue while online.
    tree->SetViewMode(1);
    sam->m_nPresence = PRESENCE_ONLINE;
    Show({sam});
    rs = RowRect(Row(sam));
    shot = Grab();
    EXPECT_PIXEL(shot, rs.left + 17, rs.top + 14, Skin(17031, 2));
    EXPECT_PIXEL(shot, rs.left + 103 - 9, rs.top + 6 + 9, Skin(16236));
    sam->m_nPresence = PRESENCE_OFFLINE;
    shot = Grab();
    EXPECT_PIXEL(shot, rs.left + 17, rs.top + 14, Skin(17031, 0));
    EXPECT_PIXEL(shot, rs.left + 103 - 9, rs.top + 6 + 9, Skin(16237));
}

} // namespace group_tree_draw_tests
