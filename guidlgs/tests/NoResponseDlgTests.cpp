// The no-response and phone-call chooser on the offscreen platform, with a main window host that
// records the calls it is asked to place: which set of numbers it starts with, the rows and the
// window's height for each set, "More numbers" and back, mode 1's shorter form, a vCard number shown
// with its country code apart and dialled as stored, and Add opening the number editor.
#include "guidlgs/NoResponseDlg.h"

#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace no_response_dlg_tests {

namespace {

using Kind = CNoResponseDlg::Kind;

using velmo_test::N;

class NoResponseChooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.test");
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host); // a main window to reach; nothing reads it
        host.dialAnswer = 0;                            // nothing placed: no dialled-number record
    }
    void TearDown() override
    {
        QApplication::processEvents();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    static CObjPtr<CGUIUser> Contact(std::initializer_list<std::pair<int, const char16_t*>> own,
                                     std::initializer_list<std::pair<int, const char16_t*>> card = {})
    {
        static int made = 0;
        const std::u16string jid = u"bob" + win::Utf8ToUtf16(std::to_string(++made)) + u"@velmo.test";
        CObjPtr<CGUIUser> user = CGUIUser::Create(true, false, jid, -1, u"");
        user->SetDisplayName(u"Bob B");
        for (const auto& [kind, number] : own) {
            CObjPtr<CGUIUser::CUserExtraData> e(new CGUIUser::CUserExtraData);
            e->m_nType = kind;
            e->m_sNumber = number;
            user->m_ExtraData.Add(e);
        }
        for (const auto& [kind, number] : card) {
            (kind == PHONE_MOBILE ? user->m_sMobilePhone : kind == PHONE_HOME ? user->m_sHomePhone : user->m_sOfficePhone) =
                number;
            user->m_nRevision = 0;
        }
        return user;
    }
    // Runs the dialog; `act` once it is up (the dialog is ended afterwards when `act` left it open).
    static int Run(CGUIUser* contact, int mode, const std::function<void(CNoResponseDlg&)>& act)
    {
        CNoResponseDlg dlg(contact, nullptr, mode);
        QTimer::singleShot(0, &dlg, [&] {
            act(dlg);
            QTimer::singleShot(0, &dlg, [&] { dlg.EndDialog(-7); });
        });
        return dlg.DoModal();
    }
    // The shown rows from the top: kind, text, checked, and the row's top in body coordinates.
    static std::vector<std::string> Rows(CNoResponseDlg& dlg)
    {
        RECT body;
        dlg.GetBodyRect(&body);
        const int top = dlg.NonClientInsets().top() + body.top;
        std::vector<std::pair<int, std::string>> rows;
        for (Kind kind : {CNoResponseDlg::kMobile, CNoResponseDlg::kHome, CNoResponseDlg::kOffice}) {
            CCheckBoxEx& row = dlg.Row(kind);
            if (row.isVisible())
                rows.push_back({row.y() - top, N(row.GetWindowText()) + (row.GetCheck() ? " (checked)" : "") + " at " +
                                                   std::to_string(row.y() - top)});
        }
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (auto& r : rows)
            out.push_back(r.second);
        return out;
    }
    static void Click(CNoResponseDlg& dlg, const RECT& bodyRect)
    {
        RECT body;
        dlg.GetBodyRect(&body);
        const QMargins in = dlg.NonClientInsets();
        const QPoint at(in.left() + body.left + bodyRect.left + 2, in.top() + body.top + bodyRect.top + 2);
        QTest::mousePress(&dlg, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&dlg, Qt::LeftButton, {}, at);
    }

    win::ui::QtLoop qt;
    velmo_test::ScopedMainDlgHost host;
};

} // namespace

TEST_F(NoResponseChooser, OwnNumbersFirstThenTheCardsAfterMoreNumbers)
{
    const CObjPtr<CGUIUser> bob = Contact({{PHONE_MOBILE, u"+4917000"}}, {{PHONE_HOME, u"+441234567890"}});
    const int result = Run(bob.Get(), CNoResponseDlg::kNoResponse, [&](CNoResponseDlg& dlg) {
        EXPECT_FALSE(dlg.ShowsCardNumbers());
        EXPECT_TRUE(dlg.HasMoreLink());
        EXPECT_TRUE(dlg.HasEditLink());
        EXPECT_FALSE(dlg.GetAddButton().isVisible()) << "the edit link stands for it";
        EXPECT_EQ(dlg.GetWindowText(), u"No response");
        EXPECT_EQ(dlg.BodyHeight(), 205 + 25 + 20);
        EXPECT_EQ(dlg.height(), dlg.BodyHeight() + 36);
        EXPECT_EQ(Rows(dlg), std::vector<std::string>{"Mobile phone +4917000 (checked) at 140"});

        Click(dlg, dlg.MoreLinkRect());
        EXPECT_TRUE(dlg.ShowsCardNumbers());
        EXPECT_TRUE(dlg.HasPreviousLink());
        EXPECT_FALSE(dlg.HasMoreLink());
        EXPECT_EQ(dlg.BodyHeight(), 225 + 25);
        EXPECT_EQ(dlg.height(), dlg.BodyHeight() + 36);
        EXPECT_EQ(Rows(dlg), std::vector<std::string>{"Home phone (+44) 1234567890 (checked) at 140"});

        Click(dlg, dlg.PreviousLinkRect());
        EXPECT_FALSE(dlg.ShowsCardNumbers());
        EXPECT_TRUE(dlg.HasMoreLink());
        Click(dlg, dlg.MoreLinkRect());
        QTest::mouseClick(&dlg.GetCallButton(), Qt::LeftButton);
    });
    EXPECT_EQ(result, win::ui::IDOK);
    ASSERT_EQ(host.dialToNumber.size(), 1u);
    EXPECT_EQ(N(host.dialToNumber[0].number), "+441234567890") << "dialled as stored";
    EXPECT_EQ(host.dialToNumber[0].kind, PHONE_HOME);
}

// Hovering "More numbers" lights its arrow and keeps the mouse for the dialog until the pointer leaves
// the link, even out of the window; the number rows are drawn on the rows' own grey, not on white.
TEST_F(NoResponseChooser, AHoveredLinkKeepsTheMouseUntilLeftAndTheRowsLieOnTheRowGrey)
{
    const CObjPtr<CGUIUser> bob = Contact({{PHONE_MOBILE, u"+4917000"}}, {{PHONE_HOME, u"+441234567890"}});
    Run(bob.Get(), CNoResponseDlg::kNoResponse, [&](CNoResponseDlg& dlg) {
        RECT body;
        dlg.GetBodyRect(&body);
        // Client coordinates of a point of a body rectangle.
        const auto move = [&](const RECT& r, int dx, int dy) {
            dlg.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(body.left + r.left + dx, body.top + r.top + dy));
        };
        ASSERT_TRUE(dlg.HasMoreLink());
        move(dlg.MoreLinkRect(), 2, 2);
        EXPECT_EQ(dlg.MoreArrowState(), 1);
        EXPECT_EQ(win::ui::Window::GetCapture(), &dlg);
        move(dlg.MoreArrowRect(), 2, 2);
        EXPECT_EQ(dlg.MoreArrowState(), 1) << "the arrow is part of the link";
        EXPECT_EQ(win::ui::Window::GetCapture(), &dlg);
        // Out of the window (a captured move may come from anywhere).
        dlg.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(-30, -30));
        EXPECT_EQ(dlg.MoreArrowState(), 0);
        EXPECT_EQ(win::ui::Window::GetCapture(), nullptr);
        // A row's far end holds no text: its background is what the row paints under it.
        CCheckBoxEx& row = dlg.Row(CNoResponseDlg::kMobile);
        ASSERT_TRUE(row.isVisible());
        const QImage shot = row.grab().toImage();
        EXPECT_EQ(shot.pixelColor(shot.width() - 2, shot.height() / 2).rgb() & 0xFFFFFF, 0xF0F0F0u);
    });
}

TEST_F(NoResponseChooser, TheRowsFollowMobileHomeOfficeAndTheFirstIsChecked)
{
    const struct {
        const char* name;
        CObjPtr<CGUIUser> contact;
        std::vector<std::string> rows;
        int height;
    } cases[] = {
        {"three own numbers",
         Contact({{PHONE_OFFICE, u"+303"}, {PHONE_HOME, u"+202"}, {PHONE_MOBILE, u"+101"}}),
         {"Mobile phone +101 (checked) at 140", "Home phone +202 at 165", "Office phone +303 at 190"}, 205 + 75 + 20},
        {"only an office number", Contact({{PHONE_OFFICE, u"+303"}}), {"Office phone +303 (checked) at 140"},
         205 + 25 + 20},
        {"only card numbers", Contact({}, {{PHONE_OFFICE, u"+303"}, {PHONE_MOBILE, u"+101"}}),
         {"Mobile phone (+1) 01 (checked) at 140", "Office phone (+30) 3 at 165"}, 205 + 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c.contact.Get(), CNoResponseDlg::kNoResponse, [&](CNoResponseDlg& dlg) {
            EXPECT_EQ(Rows(dlg), c.rows);
            EXPECT_EQ(dlg.BodyHeight(), c.height);
        });
    }
}

TEST_F(NoResponseChooser, APhoneCallHasNoStatusHintOrSettingsLinkAndIsShorter)
{
    const CObjPtr<CGUIUser> bob = Contact({{PHONE_MOBILE, u"+4917000"}});
    int unanswered = 0;
    Run(bob.Get(), CNoResponseDlg::kNoResponse, [&](CNoResponseDlg& dlg) {
        unanswered = dlg.BodyHeight();
        EXPECT_TRUE(dlg.GetStatusLabel().isVisible());
        EXPECT_TRUE(dlg.GetHintLabel().isVisible());
        EXPECT_GT(dlg.SettingsLinkRect().right, dlg.SettingsLinkRect().left);
    });
    Run(bob.Get(), CNoResponseDlg::kPhoneCall, [&](CNoResponseDlg& dlg) {
        EXPECT_EQ(dlg.GetWindowText(), u"Phone call");
        EXPECT_EQ(dlg.BodyHeight(), unanswered - 40);
        EXPECT_FALSE(dlg.GetStatusLabel().isVisible());
        EXPECT_FALSE(dlg.GetHintLabel().isVisible());
        EXPECT_EQ(dlg.SettingsLinkRect().right, dlg.SettingsLinkRect().left);
    });
}

TEST_F(NoResponseChooser, AddClosesAndOpensTheNumberEditor)
{
    // A contact without numbers of its own: Add is offered and opens the add-phone window.
    const CObjPtr<CGUIUser> bob = Contact({}, {{PHONE_MOBILE, u"+101"}});
    EXPECT_EQ(Run(bob.Get(), CNoResponseDlg::kNoResponse,
                  [&](CNoResponseDlg& dlg) {
                      ASSERT_TRUE(dlg.GetAddButton().isVisible());
                      QTest::mouseClick(&dlg.GetAddButton(), Qt::LeftButton);
                  }),
              win::ui::IDCANCEL);
    QApplication::processEvents();
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].module, 49);
    // A phone-book entry: its entry is edited.
    const CObjPtr<CGUIUser> entry = CGUIUser::Create(false, true, u"Pizza", 12, u"{ABC}");
    CObjPtr<CGUIUser::CUserExtraData> n(new CGUIUser::CUserExtraData);
    n->m_nType = PHONE_MOBILE;
    n->m_sNumber = u"+101";
    entry->m_ExtraData.Add(n);
    Run(entry.Get(), CNoResponseDlg::kPhoneCall, [&](CNoResponseDlg& dlg) { Click(dlg, dlg.EditLinkRect()); });
    QApplication::processEvents();
    EXPECT_EQ(host.editedPhoneContacts, std::vector<CGUIUser*>{entry.Get()});
    EXPECT_TRUE(host.dialToNumber.empty());
}

} // namespace no_response_dlg_tests
