// The consent dialog of an outside program, run modally on the offscreen platform and answered with
// clicks: each answer's button, the close box and Escape, and what each leaves in the program's entry
// of the external-applications history.
#include "guidlgs/EditExternalAppDlg.h"

#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace edit_external_app_dlg_tests {

namespace {

QColor FrameColour(unsigned id, int frame)
{
    return QColor((40 + 50 * frame) % 256, static_cast<int>((id * 37) % 200 + 40), static_cast<int>((id * 91) % 200 + 40));
}

bool Near(QRgb a, const QColor& b)
{
    return std::abs(qRed(a) - b.red()) <= 2 && std::abs(qGreen(a) - b.green()) <= 2 &&
           std::abs(qBlue(a) - b.blue()) <= 2;
}

void Click(QWidget& window, QPoint at)
{
    QWindow* handle = window.windowHandle();
    QTest::mouseMove(handle, at);
    QTest::mousePress(handle, Qt::LeftButton, {}, at);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// Runs the dialog for `entry`; `during` acts on it once it is on screen. A dialog still open after
// the wait limit ends without an answer.
int RunDialog(hist::CEAMgrEntry* entry, const std::function<void(CEditExternalAppDlg&)>& during)
{
    CEditExternalAppDlg dlg(nullptr, CEditExternalAppDlg::kModeCommandApi, entry);
    bool seen = false;
    std::function<void()> poll = [&] {
        if (!dlg.isVisible()) {
            QTimer::singleShot(1, qApp, poll);
            return;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QCoreApplication::processEvents();
        seen = true;
        during(dlg);
    };
    QTimer::singleShot(0, qApp, poll);
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        dlg.EndDialog(-5);
    });
    guard.start(static_cast<int>(testsupport::kWaitLimitMs));
    const int answer = dlg.Run();
    EXPECT_TRUE(seen) << "the dialog was never shown";
    EXPECT_FALSE(timedOut) << "the dialog did not end";
    return answer;
}

class EditExternalAppDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        entry = hist::DynObjPtr<hist::CEAMgrEntry>(new hist::CEAMgrEntry);
        entry->m_sAppKey = u"key-1";
        entry->m_sAppName = u"Recorder & Co";
        entry->m_sPublisher = u"Example Ltd";
        entry->m_sDomain = u"example.org";
        entry->m_nConsent = hist::kConsentAskAgain;
    }
    hist::DynObjPtr<hist::CEAMgrEntry> entry;
};

TEST_F(EditExternalAppDlgTest, EachButtonStoresItsAnswer)
{
    const struct {
        int consent;
        const char16_t* text;
    } cases[] = {
        {hist::kConsentAlways, u"Yes, always."},
        {hist::kConsentAskAgain, u"Yes, but ask me again in the future."},
        {hist::kConsentNever, u"No, Never."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.consent);
        entry->m_nConsent = -7;
        const int answer = RunDialog(entry.Get(), [&](CEditExternalAppDlg& dlg) {
            CBtnEx& button = dlg.Choice(c.consent);
            EXPECT_TRUE(button.isVisible());
            EXPECT_EQ(button.GetWindowText(), c.text);
            const QImage shot = dlg.grab().toImage();
            const QPoint inside = button.geometry().topLeft() + QPoint(4, 4);
            EXPECT_TRUE(Near(shot.pixel(inside), FrameColour(CEditExternalAppDlg::kChoiceStrip, 0)))
                << "the button shows its strip's first cell";
            EXPECT_TRUE(Near(shot.pixel(QPoint(8, 200)), QColor(247, 248, 250))) << "the body";
            Click(dlg, button.geometry().center());
        });
        EXPECT_EQ(answer, c.consent);
        EXPECT_EQ(entry->m_nConsent, c.consent);
    }
}

TEST_F(EditExternalAppDlgTest, TheCloseBoxRefusesForGoodAndEscapeAnswersNothing)
{
    int answer = RunDialog(entry.Get(), [](CEditExternalAppDlg& dlg) {
        const RECT close = dlg.GetCaptionButtonRect(RECT{0, 0, dlg.width(), dlg.height()}, CVelmoBaseDlg::kBtnClose);
        Click(dlg, QPoint((close.left + close.right) / 2, (close.top + close.bottom) / 2));
    });
    EXPECT_EQ(answer, hist::kConsentNever);
    EXPECT_EQ(entry->m_nConsent, hist::kConsentNever);

    entry->m_nConsent = hist::kConsentAskAgain;
    answer = RunDialog(entry.Get(), [](CEditExternalAppDlg& dlg) { QTest::keyClick(dlg.windowHandle(), Qt::Key_Escape); });
    EXPECT_EQ(answer, CEditExternalAppDlg::kNoAnswer);
    EXPECT_EQ(entry->m_nConsent, hist::kConsentAskAgain) << "no answer keeps the stored one";
}

TEST_F(EditExternalAppDlgTest, AnAnswerIsSignalledByTheEntrysStore)
{
    struct Counter final : hist::CHistoryMgr<hist::CEAMgr>::Events {
        void OnHistoryChanged(int flag) override { flags.push_back(flag); }
        std::vector<int> flags;
    };
    hist::CEAMgr* store = hist::GetEAMgr();
    store->AddEntry(entry.Get());
    Counter counter;
    counter.Attach();
    RunDialog(entry.Get(), [](CEditExternalAppDlg& dlg) { Click(dlg, dlg.Choice(hist::kConsentAlways).geometry().center()); });
    EXPECT_EQ(counter.flags, std::vector<int>{0});
    counter.Detach();
    store->RemoveEntry(entry.Get());
    hist::CEAMgr::ReleaseHistoryMgr();
}

} // namespace

} // namespace edit_external_app_dlg_tests
