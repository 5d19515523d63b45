#include "guiutils/ComboBoxContacts.h"
#include "guiutils/ComboBoxCtrl.h"

#include "SkinTestHelpers.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "services/MainDlg.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <map>
#include <string>
#include <vector>

namespace combo_box_contacts_tests {

using namespace win::ui;
using namespace skintest;

namespace {

// The main window's look-up of contacts by user name (domain "" only), each answer with a reference
// for the caller.
struct ContactsHost : velmo_test::ScriptedMainDlgHost {
    std::map<std::u16string, CObjPtr<CGUIUser>> users;
    CGUIUser* GetUserByIdAndDomain(const std::u16string& id, const std::u16string& domain) override
    {
        auto it = users.find(id);
        if (!domain.empty() || it == users.end())
            return nullptr;
        it->second->AddRefObj();
        return it->second.Get();
    }
};

// Records what the picker tells its parent.
class PickerParent : public Window {
public:
    PickerParent() { resize(300, 200); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMBO_CLOSEUP)
            ++closeUps;
        else if (message == CComboBoxContacts::WM_CONTACTS_CHANGED)
            ++changes;
        else if (message == WM_COMMAND)
            commands.push_back(HIWORD(wParam));
        return Window::WindowProc(message, wParam, lParam);
    }
    int closeUps = 0, changes = 0;
    std::vector<int> commands;
};

struct ContactsFixture : ::testing::Test {
    ContactsHost host;
    PickerParent parent;
    CComboBoxContacts* box = nullptr;

    void Add(const std::u16string& jid, const std::u16string& rosterName, DWORD subscription)
    {
        CObjPtr<CGUIUser> u(new CGUIUser);
        u->SetJid(jid);
        u->m_sRosterName = rosterName;
        u->SetSubscriptionFlags(subscription);
        GetUserDirectory().SetAt(u->GetUserName(), u);
        host.users[u->GetUserName()] = u;
    }
    void SetUp() override
    {
        GetUserDirectory().RemoveAll();
        SetMainDlgHost(&host);
        Add(u"anna@velmo.example", u"Anna Smith", 1);
        Add(u"andrew@velmo.example", u"ANDREW", 2);
        Add(u"jan@velmo.example", u"Jan", 3);
        Add(u"bob@velmo.example", u"bob", 1);
        Add(u"carl@velmo.example", u"Carl", 0);         // no subscription
        Add(u"PHONEBOOK:dora", u"Dora", 1);             // not an account contact
        box = new CComboBoxContacts;
        EXPECT_TRUE(box->Create(0, RECT{10, 10, 210, 32}, &parent, 9));
        parent.show();
    }
    void TearDown() override
    {
        delete box;
        SetMainDlgHost(nullptr);
        GetUserDirectory().RemoveAll();
    }
    std::vector<std::u16string> Items() const
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < box->GetCount(); ++i)
            out.push_back(box->GetLBText(i));
        return out;
    }
    // A key as the user types it: to whatever holds the focus (the open list passes it on).
    void Type(Qt::Key key, char text = 0)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box->Box();
        if (text)
            QTest::keyClick(target, text);
        else
            QTest::keyClick(target, key);
    }
};

} // namespace

TEST_F(ContactsFixture, FillingListsSubscribedAccountContactsFromTheLastAndShowsTheCue)
{
    box->FillContacts();
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"bob", u"Jan (jan)", u"ANDREW (andrew)", u"Anna Smith (anna)"}));
    EXPECT_EQ(box->GetItemUserName(3), u"anna");
    EXPECT_EQ(box->GetItemUserName(7), u"");
    EXPECT_EQ(box->GetWindowText(), CComboBoxContacts::CueText());
    EXPECT_EQ(CComboBoxContacts::CueText(), u"Enter/Select a name");
    EXPECT_EQ(parent.changes, 1);
    EXPECT_FALSE(box->GetExStyle() & WS_EX_RTLREADING);

    const struct {
        std::u16string user, typed;
        bool match;
    } cases[] = {
        {u"anna", u"AN", true},      {u"andrew", u"an", true}, {u"jan", u"an", false},
        {u"anna", u"anna smith", true}, {u"anna", u"anna smithy", false}, {u"zed", u"z", false},
        {u"bob", u"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(box->Matches(c.user, c.typed), c.match) << std::string(c.user.begin(), c.user.end());
    EXPECT_EQ(box->GetDisplayText(u"zed"), u"zed") << "unknown";
}

TEST_F(ContactsFixture, TypingReplacesTheCueNarrowsTheListAndEmptyingRefillsIt)
{
    box->FillContacts();
    parent.activateWindow();
    box->setFocus();
    Deliver();
    Type(Qt::Key_A, 'a');
    EXPECT_EQ(box->GetWindowText(), u"a") << "the cue is replaced";
    EXPECT_TRUE(box->GetDroppedState());
    Type(Qt::Key_N, 'n');
    EXPECT_EQ(box->GetWindowText(), u"an");
    EXPECT_EQ(box->GetFilter(), u"an");
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"ANDREW (andrew)", u"Anna Smith (anna)"}));
    EXPECT_EQ(box->Box()->lineEdit()->cursorPosition(), 2);
    EXPECT_TRUE(box->GetDroppedState());
    EXPECT_EQ(parent.changes, 3);

    Type(Qt::Key_X, 'x');
    EXPECT_TRUE(Items().empty());
    EXPECT_FALSE(box->GetDroppedState()) << "no match closes the list";
    const int closeUps = parent.closeUps;
    for (int i = 0; i < 3; ++i)
        Type(Qt::Key_Backspace);
    EXPECT_EQ(box->GetCount(), 4) << "emptied: every contact again";
    EXPECT_EQ(box->GetWindowText(), CComboBoxContacts::CueText());
    EXPECT_GE(parent.closeUps, closeUps);
    // The parent never hears the box's own notifications.
    EXPECT_TRUE(parent.commands.empty());
}

TEST_F(ContactsFixture, CloseUpPutsTheFilterBackAndUpOrDownReportIt)
{
    box->FillContacts();
    parent.activateWindow();
    box->setFocus();
    Deliver();
    Type(Qt::Key_J, 'j');
    ASSERT_TRUE(box->GetDroppedState());
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"Jan (jan)"}));
    const int before = parent.closeUps;
    box->ShowDropDown(FALSE);
    EXPECT_EQ(parent.closeUps, before + 1);
    EXPECT_EQ(box->GetCurSel(), -1);
    EXPECT_EQ(box->GetWindowText(), u"j");

    QTest::keyClick(box->Box(), Qt::Key_Down);
    EXPECT_EQ(parent.closeUps, before + 2);
    EXPECT_EQ(box->GetCurSel(), 0) << "the key goes on to the box";
    QTest::keyClick(box->Box(), Qt::Key_Up);
    EXPECT_EQ(parent.closeUps, before + 3);
    // Only the user's picks reach the parent as commands.
    for (int code : parent.commands)
        EXPECT_EQ(code, static_cast<int>(CBN_SELCHANGE));
}

TEST_F(ContactsFixture, AWideNameWidensTheList)
{
    Add(u"wide@velmo.example", u"Someone with a very long name indeed that does not fit", 1);
    box->Clear();
    const int before = box->GetDroppedWidth();
    box->AddContact(u"wide");
    EXPECT_GT(box->GetDroppedWidth(), before);
    EXPECT_EQ(box->GetItemUserName(0), u"wide");
}

// ---- CComboBoxCtrl -----------------------------------------------------------------------------------

namespace {

struct CtrlFixture : ::testing::Test {
    CloseUpParent parent;
    CComboBoxCtrl* box = new CComboBoxCtrl;
    static constexpr UINT kBackground = 2344; // 995 x 21 cells; the first drawn at (0, 0)
    void SetUp() override
    {
        ASSERT_TRUE(box->Create(0, RECT{10, 10, 170, 31}, &parent, 4));
        box->AddString(u"first");
        box->AddString(u"second");
        parent.show();
    }
    QImage Shot() { return box->grab().toImage(); }
    QPoint Arrow()
    {
        COMBOBOXINFO info;
        EXPECT_TRUE(box->GetComboBoxInfo(&info));
        return QPoint(info.rcButton.left + 7, 10);
    }
};

} // namespace

TEST_F(CtrlFixture, WithoutPicturesTheFocusedBoxIsLighterAndTheTextBandIsEmpty)
{
    EXPECT_EQ(box->GetStyle() & 0x40010233u, 0x40010233u);
    box->m_strEmptyText = u"Choose";
    box->Invalidate();
    QImage shot = Shot();
    EXPECT_TRUE(Near(shot.pixel(60, 10), QColor(Qt::black))) << "the box fill";
    EXPECT_FALSE(AnyNear(shot, QRect(4, 0, 60, 20), Rgb(CComboBoxCtrl::kEmptyText), 20)) << "a band of no height";
    parent.activateWindow();
    box->setFocus();
    Deliver();
    EXPECT_TRUE(Near(Shot().pixel(60, 10), Rgb(CComboBoxCtrl::kFocusBack)));
}

TEST_F(CtrlFixture, WithPicturesTheEmptyTextIsGreyDisabledGreyerAndTheArrowShowsItsPressedCell)
{
    EXPECT_EQ(box->SetImages(kBackground, CComboBoxCtrl::kArrowPicture, 0, 0), 0);
    EXPECT_EQ(RectHeight(box->GetImageRect()), 21);
    box->m_strEmptyText = u"Choose";
    box->m_crText = 0x00FF00;
    QImage shot = Shot();
    EXPECT_TRUE(Near(shot.pixel(100, 19), FrameColour(kBackground, 0))) << "the background picture";
    EXPECT_TRUE(AnyNear(shot, QRect(4, 2, 50, 17), Rgb(CComboBoxCtrl::kEmptyText), 20));
    EXPECT_TRUE(Near(shot.pixel(Arrow()), FrameColour(CComboBoxCtrl::kArrowPicture, 0)));

    box->SetCurSel(0);
    EXPECT_TRUE(AnyNear(Shot(), QRect(4, 2, 50, 17), QColor(0, 255, 0), 40)) << "the text colour";
    box->ModifyStyle(0, WS_DISABLED);
    shot = Shot();
    EXPECT_TRUE(AnyNear(shot, QRect(4, 2, 50, 17), Rgb(CComboBoxCtrl::kDisabledText), 20));
    EXPECT_FALSE(AnyNear(shot, QRect(4, 2, 50, 17), QColor(0, 255, 0), 60));
    box->ModifyStyle(WS_DISABLED, 0);

    const QPoint arrow = Arrow();
    Press(box->Box(), arrow);
    EXPECT_TRUE(Near(Shot().pixel(arrow), FrameColour(CComboBoxCtrl::kArrowPicture, 2)));
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::mouseRelease(popup->windowHandle(), Qt::LeftButton, {}, popup->mapFromGlobal(box->mapToGlobal(arrow)));
    Deliver();
    EXPECT_TRUE(Near(Shot().pixel(arrow), FrameColour(CComboBoxCtrl::kArrowPicture, 0)));
    box->ShowDropDown(FALSE);
    EXPECT_EQ(parent.closeUps, 1);
    QTest::keyClick(box->Box(), Qt::Key_Return);
    EXPECT_EQ(parent.closeUps, 2);
}

TEST_F(CtrlFixture, ListItemsInTheListColoursTheHighlightedOneOnARoundedFill)
{
    QImage item(150, 18, QImage::Format_ARGB32);
    for (UINT state : {0u, static_cast<UINT>(ODS_SELECTED)}) {
        item.fill(Qt::green);
        {
            QPainter painter(&item);
            box->DrawOwnerItem(&painter, QRect(0, 0, 150, 18), 1, state);
        }
        EXPECT_TRUE(Near(item.pixel(0, 0), QColor(Qt::black)));
        if (state) {
            EXPECT_TRUE(Near(item.pixel(120, 9), QColor(255, 0, 0)));
            EXPECT_TRUE(AnyNear(item, QRect(4, 0, 50, 18), QColor(Qt::white), 40));
        } else {
            EXPECT_TRUE(Near(item.pixel(120, 9), QColor(Qt::black)));
            EXPECT_TRUE(AnyNear(item, QRect(4, 0, 50, 18), QColor(Qt::white), 40));
        }
    }
}

} // namespace combo_box_contacts_tests
