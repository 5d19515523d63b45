// The monitor chooser window under the offscreen platform, grabbed to PNG: the monitor lines of the
// chosen kind under their label, the buttons' check state and the ids the choice gives.
#include "vcalldlg/ChooseMonitorDlg.h"
#include "testing/ServerProcess.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// One application for the binary, destroyed at its end so that Qt lets its font caches go.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }

private:
    int argc = 1;
    char name[16] = "vcalldlg_tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

video::ScreenMonitor Mon(const char16_t* name, LONG left, bool primary)
{
    return {name, {left, 0, left + 1920, 1080}, {left, 0, left + 1920, 1080}, primary};
}

// Whether the band of rows [y0, y0 + 13) between x 10 and 300 has dark (text) pixels.
bool HasText(const QImage& img, int y0)
{
    for (int y = y0; y < y0 + 13; ++y)
        for (int x = 10; x < 300; ++x)
            if (qGray(img.pixel(x, y)) < 100)
                return true;
    return false;
}

class ChooseMonitorDlgTest : public ::testing::Test {
protected:
    QImage Grab(CChooseMonitorDlg& dlg, const std::string& png)
    {
        QImage img = dlg.Window()->grab().toImage();
        img.save(QString::fromStdString(folder.Path() + "/" + png));
        return QImage(QString::fromStdString(folder.Path() + "/" + png));
    }
    testsupport::TempFolder folder{"velmo-chooser"};
};

TEST_F(ChooseMonitorDlgTest, LinesOfTheChosenKindStandUnderTheirLabel)
{
    struct Case {
        const char* what;
        std::vector<video::ScreenMonitor> found;
        int choice;
        int lines;
        int id;
    } cases[] = {
        {"two, primary kind", {Mon(u"L", 0, true), Mon(u"R", 1920, false)}, 1, 1, 1},
        {"two, other kind", {Mon(u"L", 0, true), Mon(u"R", 1920, false)}, 2, 1, 2},
        {"two, primary second, other kind", {Mon(u"L", 0, false), Mon(u"R", 1920, true)}, 2, 1, 1},
        {"three, other kind", {Mon(u"A", 0, true), Mon(u"B", 1920, false), Mon(u"C", 3840, false)}, 2, 2, 2},
        {"three, primary kind", {Mon(u"A", 0, true), Mon(u"B", 1920, false), Mon(u"C", 3840, false)}, 1, 1, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CChooseMonitorDlg dlg;
        dlg.List().SetMonitors(c.found, u":0");
        dlg.OnChoice(c.choice == 1 ? CChooseMonitorDlg::kBtnPrimary : CChooseMonitorDlg::kBtnOther);
        EXPECT_EQ(dlg.GetSelectedMonitorId(), c.id);
        const QImage img = Grab(dlg, "chooser" + std::to_string(n++) + ".png");
        ASSERT_EQ(img.width(), 401);
        ASSERT_EQ(img.height(), 270);
        EXPECT_EQ(img.pixel(5, 40) & 0xFFFFFF, 0xF0F0F0u);
        EXPECT_TRUE(HasText(img, 10)) << "title";
        EXPECT_TRUE(HasText(img, 270 - 81)) << "label";
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(HasText(img, 270 - 68 + 14 * i), i < c.lines) << "line " << i;
        EXPECT_LT(qGray(img.pixel(200, 270 - 2)), 0x80) << "the dark bottom band";
    }
}

TEST_F(ChooseMonitorDlgTest, ButtonsShowTheLastListedKindAndTheChoiceStartsPrimary)
{
    CChooseMonitorDlg dlg;
    dlg.List().SetMonitors({Mon(u"L", 0, true), Mon(u"R", 1920, false)}, u":0");
    QWidget* w = dlg.Window();
    auto* primary = w->findChild<QPushButton*>(QString::number(CChooseMonitorDlg::kBtnPrimary));
    auto* other = w->findChild<QPushButton*>(QString::number(CChooseMonitorDlg::kBtnOther));
    auto* ok = w->findChild<QPushButton*>(QString::number(CChooseMonitorDlg::kBtnOk));
    ASSERT_TRUE(primary && other && ok);
    EXPECT_FALSE(primary->isChecked());
    EXPECT_TRUE(other->isChecked());
    EXPECT_EQ(dlg.List().choice, 1);
    EXPECT_EQ(dlg.GetSelectedMonitorId(), 1);
    other->click();
    EXPECT_EQ(dlg.GetSelectedMonitorId(), 2);
    EXPECT_FALSE(primary->isChecked());
    primary->click();
    EXPECT_EQ(dlg.GetSelectedMonitorId(), 1);
    EXPECT_TRUE(primary->isChecked());
    EXPECT_EQ(ok->geometry(), QRect(401 - 15 - 69, 270 - 5 - 18, 69, 18));
    EXPECT_EQ(primary->geometry().topLeft(), QPoint(90, 75));
    EXPECT_EQ(other->geometry().topLeft(), QPoint(220, 75));
}

} // namespace
