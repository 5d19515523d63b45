// The check wizard's message boxes run modally as offscreen windows, and the level meter's segments
// read from its picture.
#include "WizardTestSupport.h"

#include "runtime/Log.h"
#include "runtime/tests/LogTestSupport.h"
#include "settings/CameraMB.h"
#include "settings/ChangeDeviceMB.h"
#include "settings/ProgressCtrlEx.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <stdexcept>

using namespace wizard_tests;

namespace {

// The boxes' body in their window: past the 5-pixel frame and the 31-pixel caption.
constexpr int kBodyX = 5, kBodyY = 31;

// Runs the box modally; `during` runs once it is on screen (and may end it). A box still open after
// the wait limit ends with -5.
int RunModal(CVelmoBaseDlg& box, const std::function<void()>& during)
{
    bool ran = false;
    QTimer::singleShot(0, qApp, [&] {
        Deliver();
        ran = true;
        during();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { box.EndDialog(-5); });
    guard.start(static_cast<int>(testsupport::kWaitLimitMs));
    const int result = box.DoModal();
    EXPECT_TRUE(ran);
    return result;
}

void ClickButton(CBtnEx& button) { Click(&button, QPoint(10, 10)); }

// A press on the caption's close button.
void ClickCaptionClose(CVelmoBaseDlg& box)
{
    const RECT r = box.GetCaptionButtonRect(RECT{0, 0, box.width(), box.height()}, CVelmoBaseDlg::kBtnClose);
    Click(&box, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

class WizardBoxTest : public WizardFixture {
protected:
    Recorder recorder;
    CSubject subject;
    void SetUp() override
    {
        WizardFixture::SetUp();
        subject.Attach(&recorder);
    }
};

// The body both boxes paint: white, the button bar's two gradients, and the icon where it was asked.
void ExpectBody(const QImage& shot, int bodyWidth, int bodyHeight, QPoint icon)
{
    const int bottom = kBodyY + bodyHeight;
    EXPECT_TRUE(Near(shot.pixel(kBodyX + bodyWidth - 10, kBodyY + bodyHeight / 2), Qt::white, 0));
    EXPECT_TRUE(Near(shot.pixel(kBodyX + 2, bottom - 26), QColor(212, 212, 212), 3));
    EXPECT_TRUE(Near(shot.pixel(kBodyX + 2, bottom - 14), QColor(110, 110, 110), 8));
    EXPECT_TRUE(Near(shot.pixel(kBodyX + 2, bottom - 13), QColor(82, 82, 82), 3));
    EXPECT_TRUE(Near(shot.pixel(kBodyX + 2, bottom - 1), QColor(109, 109, 109), 3));
    EXPECT_TRUE(Near(shot.pixel(kBodyX + icon.x() + 5, kBodyY + icon.y() + 5), Rgb(kIconColour), 0));
    EXPECT_FALSE(Near(shot.pixel(kBodyX + icon.x() - 2, kBodyY + icon.y() + 5), Rgb(kIconColour), 0));
}

} // namespace

TEST_F(WizardBoxTest, SettingsFailureShowsOnlyACentredOkThatCancels)
{
    CCameraMB box(&subject, nullptr, CCameraMB::kSettingsFailed);
    const int result = RunModal(box, [&] {
        EXPECT_EQ(box.size(), QSize(2 * 5 + 331, 31 + 5 + 163));
        EXPECT_EQ(box.GetWindowText(), u"Webcam settings");
        EXPECT_FALSE(box.GetSaveButton().isVisible());
        EXPECT_FALSE(box.GetCombo().isVisible());
        EXPECT_TRUE(box.GetSecondButton().isVisible());
        EXPECT_EQ(box.GetSecondButton().GetWindowText(), u"OK");
        EXPECT_EQ(box.GetSecondButton().pos(), QPoint(kBodyX + (331 - 80) / 2, kBodyY + 163 - 23));
        const QImage shot = Shot(&box);
        ExpectBody(shot, 331, 163, QPoint(25, 15));
        EXPECT_TRUE(AnyNear(shot, QRect(kBodyX + 70, kBodyY + 22, 245, 30), Qt::black, 60)) << "the message";
        ClickButton(box.GetSecondButton());
    });
    EXPECT_EQ(result, win::ui::IDCANCEL);
    ASSERT_FALSE(recorder.Of(EvtId::CEvGEN_DrawMessageStrip).empty());
    EXPECT_EQ(recorder.Of(EvtId::CEvGEN_DrawMessageStrip)[0],
              (Recorder::Heard{EvtId::CEvGEN_DrawMessageStrip, 67, 25, 26 + 15}));
    EXPECT_TRUE(recorder.Of(EvtId::CEvWelcome_SetSelfPicture).empty());
}

TEST_F(WizardBoxTest, SaveHandsThePhotoOverAndEndsWithOk)
{
    CCameraMB box(&subject, nullptr, CCameraMB::kDisplayPhoto);
    box.m_Photo.Create(264, 216, 24);
    CDCEx(box.m_Photo.GetDC()).FillSolidRect(RGB(20, 90, 200), RECT{0, 0, 264, 216});
    const int result = RunModal(box, [&] {
        EXPECT_EQ(box.size(), QSize(341, 31 + 5 + 226));
        EXPECT_EQ(box.GetWindowText(), u"Take a photo");
        EXPECT_EQ(box.GetSaveButton().GetWindowText(), u"Save");
        EXPECT_EQ(box.GetSecondButton().GetWindowText(), u"Cancel");
        EXPECT_EQ(box.GetSaveButton().pos(), QPoint(kBodyX + 331 - 180, kBodyY + 226 - 23));
        EXPECT_EQ(box.GetSecondButton().pos(), QPoint(kBodyX + 331 - 90, kBodyY + 226 - 23));
        EXPECT_FALSE(box.GetCombo().isVisible());
        const QImage shot = Shot(&box);
        ExpectBody(shot, 331, 226, QPoint(25, 15));
        // The photo in its black frame, shrunk to 86 x 70.
        EXPECT_TRUE(Near(shot.pixel(kBodyX + 85, kBodyY + 120), Qt::black, 0));
        EXPECT_TRUE(Near(shot.pixel(kBodyX + 174, kBodyY + 120), Qt::black, 0));
        EXPECT_TRUE(Near(shot.pixel(kBodyX + 86, kBodyY + 120), Qt::white, 0));
        EXPECT_TRUE(Near(shot.pixel(kBodyX + 87 + 43, kBodyY + 92 + 35), QColor(20, 90, 200), 2));
        EXPECT_TRUE(Near(shot.pixel(kBodyX + 87 + 43, kBodyY + 92 + 70), Qt::white, 0));
        EXPECT_TRUE(Near(shot.pixel(kBodyX + 87 + 43, kBodyY + 163), Qt::black, 0));
        EXPECT_TRUE(AnyNear(shot, QRect(kBodyX + 85, kBodyY + 37, 245, 30), Qt::black, 60));
        EXPECT_TRUE(AnyNear(shot, QRect(kBodyX + 85, kBodyY + 75, 245, 14), Qt::black, 60)) << "Your photo:";
        ClickButton(box.GetSaveButton());
    });
    EXPECT_EQ(result, win::ui::IDOK);
    ASSERT_EQ(recorder.pictures.size(), 1u);
    EXPECT_EQ(recorder.pictures[0].cx, 264);
    EXPECT_EQ(recorder.pictures[0].cy, 216);
    EXPECT_TRUE(box.m_Photo.IsEmpty()) << "the event took the photo over";
    EXPECT_EQ(recorder.Of(EvtId::CEvGEN_DrawMessageStrip).front().a, 70);
}

// Save without a subject or without a photo sends nothing; Cancel and the caption's close button end
// the box with IDCANCEL.
TEST_F(WizardBoxTest, SaveSendsNothingWithoutSubjectOrPhotoAndTheOtherWaysCancel)
{
    const struct {
        const char* name;
        bool subject, photo;
        int way; // 0 Save, 1 Cancel, 2 caption close
        int result;
    } cases[] = {
        {"no subject", false, true, 0, win::ui::IDOK},      {"no photo", true, false, 0, win::ui::IDOK},
        {"cancel", true, true, 1, win::ui::IDCANCEL},       {"caption close", true, true, 2, win::ui::IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.heard.clear();
        CCameraMB box(c.subject ? &subject : nullptr, nullptr, CCameraMB::kDisplayPhoto);
        if (c.photo)
            box.m_Photo.Create(264, 216, 24);
        const int result = RunModal(box, [&] {
            if (c.way == 0)
                ClickButton(box.GetSaveButton());
            else if (c.way == 1)
                ClickButton(box.GetSecondButton());
            else
                ClickCaptionClose(box);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(recorder.pictures.empty());
        EXPECT_EQ(box.m_Photo.IsEmpty(), !c.photo);
        EXPECT_EQ(recorder.Of(EvtId::CEvGEN_DrawMessageStrip).empty(), !c.subject) << "the icon needs the subject";
    }
}

TEST_F(WizardBoxTest, ASaveThatFailsIsLoggedAndStillEndsWithOk)
{
    ASSERT_TRUE(log_tests::StartTestLog());
    recorder.before = [](CEvtBase* e) {
        if (e->GetType() == EvtId::CEvWelcome_SetSelfPicture)
            throw std::runtime_error("no picture store");
    };
    CCameraMB box(&subject, nullptr, CCameraMB::kDisplayPhoto);
    box.m_Photo.Create(264, 216, 24);
    EXPECT_EQ(RunModal(box, [&] { ClickButton(box.GetSaveButton()); }), win::ui::IDOK);
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    int found = 0;
    for (const log_tests::LogRecord& r : log.records)
        if (r.text == u"CCameraMB::OnBtnSave()") {
            ++found;
            EXPECT_EQ(r.tag, LogTag("wlcn"));
            EXPECT_EQ(r.level, static_cast<uint32_t>(LOG_ERROR));
            EXPECT_NE(r.file.find(u"CameraMB"), std::u16string::npos) << std::string(r.file.begin(), r.file.end());
        }
    EXPECT_EQ(found, 1);
    SysUtilsUninitialize();
}

// The change-device box for each kind: its caption, label and icon; it opens on the caller's row with
// OK focused, and OK returns the row then chosen.
TEST_F(WizardBoxTest, ChangeDeviceOpensOnTheCallersRowAndOkReturnsTheChoice)
{
    const struct {
        int kind;
        const char16_t* caption;
        int icon;
    } cases[] = {{0, u"Change webcam", 67}, {1, u"Change speakers", 69}, {2, u"Change microphone", 68}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        recorder.heard.clear();
        CChangeDeviceMB box(&subject, c.kind, {u"First device", u"Second device", u"Third device"}, 1, nullptr);
        EXPECT_EQ(box.GetChosenRow(), -1);
        const int result = RunModal(box, [&] {
            EXPECT_EQ(box.size(), QSize(2 * 5 + 332, 31 + 5 + 183));
            EXPECT_EQ(box.GetWindowText(), c.caption);
            EXPECT_EQ(box.GetList().GetCount(), 3);
            EXPECT_EQ(box.GetList().GetCurSel(), 1);
            EXPECT_TRUE(box.GetList().isVisible());
            EXPECT_EQ(box.GetList().geometry(), QRect(kBodyX + 94, kBodyY + 57, 200, 20));
            EXPECT_EQ(box.focusWidget(), &box.GetOkButton());
            EXPECT_EQ(box.GetOkButton().pos(), QPoint(kBodyX + 332 - 180, kBodyY + 183 - 23));
            EXPECT_EQ(box.GetCancelButton().pos(), QPoint(kBodyX + 332 - 90, kBodyY + 183 - 23));
            const QImage shot = Shot(&box);
            ExpectBody(shot, 332, 183, QPoint(45, 48));
            EXPECT_TRUE(AnyNear(shot, QRect(kBodyX + 94, kBodyY + 37, 120, 14), Qt::black, 60)) << "the label";
            box.GetList().SetCurSel(2);
            ClickButton(box.GetOkButton());
        });
        EXPECT_EQ(result, win::ui::IDOK);
        EXPECT_EQ(box.GetChosenRow(), 2);
        ASSERT_FALSE(recorder.Of(EvtId::CEvGEN_DrawMessageStrip).empty());
        EXPECT_EQ(recorder.Of(EvtId::CEvGEN_DrawMessageStrip)[0].a, c.icon);
    }
}

TEST_F(WizardBoxTest, ChangeDeviceClosedAnyOtherWayKeepsNoRow)
{
    for (bool caption : {false, true}) {
        SCOPED_TRACE(caption);
        CChangeDeviceMB box(nullptr, 0, {u"Only camera"}, 0, nullptr);
        const int result = RunModal(box, [&] {
            if (caption)
                ClickCaptionClose(box);
            else
                ClickButton(box.GetCancelButton());
        });
        EXPECT_EQ(result, win::ui::IDCANCEL);
        EXPECT_EQ(box.GetChosenRow(), -1);
    }
}

// A 395-pixel meter has 23 segments; position 1 lights the first, 29 and more all of them.
TEST_F(WizardBoxTest, LevelMeterLightsSegmentsByPosition)
{
    win::ui::Window parent;
    parent.resize(420, 40);
    CProgressCtrlEx meter;
    ASSERT_TRUE(meter.Create(0, RECT{5, 5, 400, 25}, &parent, 13580));
    meter.SetRange32(0, 100);
    parent.show();
    const struct {
        int pos, lit;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {15, 12}, {29, 23}, {30, 23}, {100, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        meter.SetPos(c.pos);
        const QImage shot = Shot(&meter);
        ASSERT_EQ(shot.width(), 395);
        EXPECT_TRUE(Near(shot.pixel(0, 10), QColor(207, 207, 207), 0)) << "the frame";
        EXPECT_TRUE(Near(shot.pixel(1, 10), Qt::white, 0));
        int segments = 0, lit = 0;
        for (int i = 0; 3 + 17 * i + 15 <= shot.width(); ++i) {
            const int x = 3 + 17 * i;
            const QRgb upper = shot.pixel(x + 7, 5), lower = shot.pixel(x + 7, 14);
            const bool on = Near(upper, QColor(54, 255, 55), 0) && Near(lower, QColor(3, 222, 6), 0);
            const bool off = Near(upper, QColor(219, 219, 219), 0) && Near(lower, QColor(214, 214, 214), 0);
            EXPECT_TRUE(on || off) << "segment " << i;
            EXPECT_TRUE(Near(shot.pixel(x + 16, 10), Qt::white, 0)) << "a gap after segment " << i;
            EXPECT_TRUE(Near(shot.pixel(x + 14, 10), QColor::fromRgb(upper), 0) ||
                        Near(shot.pixel(x + 14, 10), QColor::fromRgb(lower), 0));
            segments += on || off;
            lit += on;
        }
        EXPECT_EQ(segments, 23);
        EXPECT_EQ(lit, c.lit);
        // The segments keep 3 pixels from the top and the bottom.
        EXPECT_TRUE(Near(shot.pixel(10, 2), Qt::white, 0));
        EXPECT_TRUE(Near(shot.pixel(10, 17), Qt::white, 0));
    }
    meter.DestroyWindow();
}
