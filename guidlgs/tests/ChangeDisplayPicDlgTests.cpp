// The box that offers a picture taken during a call as a display picture: whose picture it may become,
// the question it asks, and what Save, Cancel and the close box hand to the main window.
#include "guidlgs/ChangeDisplayPicDlg.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "model/GUIUsers.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTimer>

#include <functional>



namespace change_display_pic_dlg_tests {

namespace {

class ChangeDisplayPic : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.com");
        host.userById = [](const std::u16string& id) {
            int created = 0;
            return GetOrCreateUser(id, created, true).Detach();
        };
        SetMainDlgHost(&host);
        int created = 0;
        bob = GetOrCreateUser(u"bob@velmo.com", created, true);
        bob->m_sRosterName = u"Bobby";
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::red);
        snapshot.CreateFromImage(image);
    }
    void TearDown() override
    {
        SetMainDlgHost(nullptr);
        bob = nullptr;
        GetUserDirectory().RemoveAll();
        GetSignedInUser()->SetJid(u"");
    }
    // Runs the box; `act` is done once it is open.
    int Run(CChangeDisplayPicDlg& box, const std::function<void()>& act)
    {
        QTimer::singleShot(0, [&] {
            QCoreApplication::processEvents();
            act();
        });
        return box.DoModal();
    }

    skintest::GuiLoopScope loop;
    velmo_test::ScriptedMainDlgHost host;
    CObjPtr<CGUIUser> bob;
    BitmapCore snapshot;
};

void Click(CBtnEx& button)
{
    button.SendMessage(WM_LBUTTONDOWN, 1, MAKELPARAM(4, 4));
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
}

} // namespace

TEST_F(ChangeDisplayPic, ThePictureIsTheOwnOrTheContactsByTheIdAndAsksAccordingly)
{
    struct Case {
        const char16_t* id;
        bool own;
        const char16_t* question;
    } cases[] = {
        {u"alice@velmo.com", true, u"Would you like to save this picture as your display picture?"},
        {u"bob@velmo.com", false, u"Would you like to save Bobby's picture as his/her display picture?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.id).toStdString());
        CChangeDisplayPicDlg box(nullptr);
        box.SetPicture(snapshot, c.id);
        ASSERT_TRUE(box.GetUser());
        EXPECT_EQ(box.GetUser() == GetSignedInUser().Get(), c.own);
        EXPECT_EQ(box.QuestionText(), c.question);
        EXPECT_EQ(box.GetPicture().GetWidth(), 64);
    }
    // A contact the main window cannot name: no user, no question.
    host.userById = nullptr;
    CChangeDisplayPicDlg box(nullptr);
    box.SetPicture(snapshot, u"carol@velmo.com");
    EXPECT_FALSE(box.GetUser());
    EXPECT_TRUE(box.QuestionText().empty());
}

// The box is as big as its body below the caption: its button bar and both buttons are in it.
TEST_F(ChangeDisplayPic, TheButtonsAreInsideTheBox)
{
    CChangeDisplayPicDlg box(nullptr);
    box.SetPicture(snapshot, u"bob@velmo.com");
    QRect window, save, cancel;
    Run(box, [&] {
        window = box.rect();
        save = box.GetButton(CChangeDisplayPicDlg::IDC_SAVE).geometry();
        cancel = box.GetButton(CChangeDisplayPicDlg::IDC_CANCEL).geometry();
        box.SendMessage(WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(window.size(), QSize(330, 336));
    for (const QRect& button : {save, cancel}) {
        EXPECT_EQ(button.size(), QSize(80, 20));
        EXPECT_TRUE(window.contains(button)) << button.x() << "," << button.y() << " in " << window.height();
    }
}

TEST_F(ChangeDisplayPic, SaveHandsThePictureOverAndTheOtherWaysOutDropIt)
{
    struct Case {
        const char* name;
        bool withUser;
        std::function<void(CChangeDisplayPicDlg&)> act;
        int result;
        size_t saved;
    } cases[] = {
        {"Save", true, [](CChangeDisplayPicDlg& d) { Click(d.GetButton(CChangeDisplayPicDlg::IDC_SAVE)); }, win::ui::IDOK, 1},
        {"Save without a user", false,
         [](CChangeDisplayPicDlg& d) { Click(d.GetButton(CChangeDisplayPicDlg::IDC_SAVE)); }, win::ui::IDOK, 0},
        {"Cancel", true, [](CChangeDisplayPicDlg& d) { Click(d.GetButton(CChangeDisplayPicDlg::IDC_CANCEL)); },
         win::ui::IDCANCEL, 0},
        {"close box", true, [](CChangeDisplayPicDlg& d) { d.SendMessage(WM_CLOSE, 0, 0); }, win::ui::IDCANCEL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.savedPictures.clear();
        CChangeDisplayPicDlg box(nullptr);
        if (c.withUser)
            box.SetPicture(snapshot, u"bob@velmo.com");
        // Enter does nothing on its own: the box stays open until the case acts.
        const int result = Run(box, [&] {
            QTest::keyClick(&box, Qt::Key_Return);
            QCoreApplication::processEvents();
            c.act(box);
        });
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(host.savedPictures.size(), c.saved);
        if (c.saved) {
            EXPECT_EQ(host.savedPictures[0].contact.Get(), bob.Get());
            EXPECT_TRUE(host.savedPictures[0].withPicture);
        }
    }
}

} // namespace change_display_pic_dlg_tests
