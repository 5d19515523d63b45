// The remove-contact confirmation as the GUI's dialog host shows it: its texts for one and for more
// contacts, the grabbed picture (check box and the two buttons drawn), No as the default, and the
// block option read back after Yes.
#include "rosterui/RemoveContactMsgBox.h"

#include "guidlgs/tests/MessageBoxTestSupport.h"
#include "guiutils/tests/SkinTestHelpers.h"

namespace remove_contact_msg_box_tests {

namespace {

using namespace msgboxtest;

CObjPtr<CGUIUsers> Users(std::initializer_list<const char16_t*> jids)
{
    CObjPtr<CGUIUsers> list(new CGUIUsers);
    for (const char16_t* jid : jids) {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        list->SetAt(u->GetUserName(), u);
    }
    return list;
}

int Ink(const QImage& shot, const QRect& area, const QColor& back)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += skintest::Near(shot.pixel(x, y), back) ? 0 : 1;
    return n;
}

class RemoveContactBox : public ::testing::Test {
protected:
    void TearDown() override { GetUserDirectory().RemoveAll(); }
};

TEST_F(RemoveContactBox, NamesOneContactOrSpeaksOfSeveral)
{
    struct Case {
        CObjPtr<CGUIUsers> users;
        std::u16string text, check;
    };
    const Case cases[] = {
        {Users({u"alice@velmo.com"}), u"Are you sure you want to remove alice from your contact list?",
         u"Block this contact as well"},
        {Users({u"alice@velmo.com", u"bob@velmo.com"}),
         u"Are you sure you want to remove these contacts from your contact list?", u"Block these contacts as well"},
    };
    for (const Case& c : cases) {
        CRemoveContactMsgBox box(nullptr, c.users.Get());
        EXPECT_EQ(box.GetText(), c.text);
        EXPECT_EQ(box.GetCaption(), u"Remove contact");
        EXPECT_EQ(box.GetShownKind(), kMsgBoxYesNoKind);
        EXPECT_EQ(box.GetUsers(), c.users.Get());
        EXPECT_EQ(Show(box,
                       [&](CMessageBoxWnd& w) {
                           EXPECT_EQ(w.CheckBox().GetWindowText(), c.check);
                           EXPECT_TRUE(w.CheckBox().isVisible());
                           const QImage shot = w.grab().toImage();
                           const QColor body = shot.pixelColor(w.CheckBox().geometry().right() + 2,
                                                               w.CheckBox().geometry().center().y());
                           EXPECT_GT(Ink(shot, w.CheckBox().geometry(), body), 20) << "the block option is drawn";
                           EXPECT_GT(Ink(shot, w.Button(1).geometry(), body), 100);
                           EXPECT_GT(Ink(shot, w.Button(2).geometry(), body), 100);
                           EXPECT_FALSE(w.Button(3).isVisible());
                           Key(w, Qt::Key_Return);
                       }),
                  IDNO)
            << "Enter answers the default No";
        EXPECT_FALSE(box.IsBlockChosen());
    }
}

// Yes with and without the block option ticked, and Escape.
TEST_F(RemoveContactBox, YesReportsWhetherToBlockAsWell)
{
    struct Case {
        bool tick, escape;
        int result;
        bool block;
    };
    for (const Case& c : {Case{false, false, IDYES, false}, Case{true, false, IDYES, true}, Case{true, true, IDNO, true}}) {
        SCOPED_TRACE(testing::Message() << c.tick << c.escape);
        CObjPtr<CGUIUsers> users = Users({u"alice@velmo.com"});
        CRemoveContactMsgBox box(nullptr, users.Get());
        EXPECT_EQ(Show(box,
                       [&](CMessageBoxWnd& w) {
                           if (c.tick)
                               Click(&w.CheckBox(), QPoint(5, 6));
                           if (c.escape)
                               Key(w, Qt::Key_Escape);
                           else
                               Click(&w.Button(1), QPoint(50, 14));
                       }),
                  c.result);
        if (c.result == IDYES) {
            EXPECT_EQ(box.IsBlockChosen(), c.block);
        }
    }
}

} // namespace

} // namespace remove_contact_msg_box_tests
