// The Call Me link dialog of a phone-book contact on the offscreen platform: Save & send follows the
// edit, Enter is Save & send only while that button is enabled, a malformed address is refused with
// the format box and leaves the dialog open, Cancel ends with IDCANCEL.
#include "guidlgs/SendLinkPhoneUserDlg.h"

#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>

namespace send_link_phone_user_dlg_tests {

namespace {

constexpr int kStillOpen = -7;

class SendLinkPhoneUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
    }
    void TearDown() override
    {
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    int Run(const std::function<void(CSendLinkPhoneUserDlg&)>& act)
    {
        CSendLinkPhoneUserDlg dlg(nullptr, entry.Get());
        QTimer::singleShot(0, &dlg, [&] {
            act(dlg);
            QTimer::singleShot(0, &dlg, [&] { dlg.EndDialog(kStillOpen); });
        });
        return dlg.DoModal();
    }

    win::ui::QtLoop qt;
    velmo_test::ScriptedDialogHost boxes;
    CObjPtr<CGUIUser> entry = CGUIUser::Create(false, true, u"Emil Book", 2, u"");
};

} // namespace

TEST_F(SendLinkPhoneUser, SaveAndSendFollowsTheEditAndEnterOnlyActsThroughIt)
{
    EXPECT_EQ(Run([&](CSendLinkPhoneUserDlg& dlg) {
                  EXPECT_EQ(dlg.GetWindowText(), u"Add email");
                  EXPECT_FALSE(dlg.GetSaveSendButton().isEnabled()) << "nothing typed";
                  QTest::keyClick(&dlg, Qt::Key_Return);
                  EXPECT_TRUE(boxes.boxes.empty());
                  dlg.GetEdit().SetWindowText(u"x");
                  EXPECT_TRUE(dlg.GetSaveSendButton().isEnabled()) << "one character";
                  dlg.GetEdit().SetWindowText(u"");
                  EXPECT_FALSE(dlg.GetSaveSendButton().isEnabled());
              }),
              kStillOpen)
        << "Enter without text ends nothing";

    EXPECT_EQ(Run([&](CSendLinkPhoneUserDlg& dlg) {
                  dlg.GetEdit().SetWindowText(u"no-at-sign");
                  QTest::keyClick(&dlg, Qt::Key_Return);
              }),
              kStillOpen)
        << "the malformed address leaves it open";
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Add email");
    EXPECT_EQ(boxes.boxes[0].text, u"The e-mail address is not in a standard format.");
    EXPECT_EQ(entry->m_ExtraData.GetKindMask() & 0x8, 0u) << "nothing stored";

    EXPECT_EQ(Run([&](CSendLinkPhoneUserDlg& dlg) { QTest::mouseClick(&dlg.GetCancelButton(), Qt::LeftButton); }),
              win::ui::IDCANCEL);
    EXPECT_EQ(Run([&](CSendLinkPhoneUserDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); }), win::ui::IDCANCEL);
}

} // namespace send_link_phone_user_dlg_tests
