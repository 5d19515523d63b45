// The video-message window tests' fixture: a private HOME and configuration, the Qt loop, the
// scripted main window and the fake sound back end, with helpers to run the GUI thread until a
// condition holds, make a message file with ffmpeg and read pixels of a grabbed picture.
#pragma once

#include "guidlgs/VMsgWnd.h"

#include "devices/MediaDeviceMgr.h"
#include "devices/tests/CameraTestSupport.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "runtime/SettingsReg.h"
#include "services/AppShell.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/FakeAudio.h"
#include "platform/ui/QtLoop.h"
#include "platform/video/MediaType.h"
#include "platform/win/Text.h"
#include "services/DeviceEvents.h"
#include "testing/EnvGuard.h"
#include "testing/PulseBackend.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestPaths.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <filesystem>
#include <functional>

namespace vmsgwnd_tests {

// A COLORREF (0x00BBGGRR) as a picture's colour.
inline QColor Colour(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

inline bool Near(QRgb a, const QColor& b, int tolerance = 8)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// How many pixels of `r` are near `c`.
inline int CountNear(const QImage& image, const RECT& r, QColor c, int tolerance = 8)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && Near(image.pixel(x, y), c, tolerance))
                ++n;
    return n;
}

inline RECT At(const RECT& body, int left, int top, int right, int bottom)
{
    return RECT{body.left + left, body.top + top, body.left + right, body.top + bottom};
}

class VMsgWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.Set("XDG_CONFIG_HOME", dir.Path() + "/config");
        env.Set("XDG_DATA_HOME", dir.Path() + "/data");
        env.Set("HOME", dir.Path());
        win::ui::SetProcessGuiLoop(&qt);
    }
    void TearDown() override
    {
        if (wnd && !wnd->IsDestroyed())
            wnd->EndWindow(win::ui::IDCANCEL);
        wnd.reset();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    // Runs the GUI thread until `done`, advancing the fake sound clock when asked; false after the wait
    // limit.
    bool Until(const std::function<bool()>& done, bool advance = true)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > testsupport::kWaitLimitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (advance)
                fake->Advance(20);
        }
        return true;
    }
    std::string MakeMessage(const std::string& seconds)
    {
        const std::string path = dir.Path() + "/message.flv";
        const testsupport::ToolRun made = testsupport::RunTool(
            {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=15", "-f", "lavfi",
             "-i", "sine=440:sample_rate=22050", "-ac", "1", "-c:v", "libx264", "-g", "15", "-c:a", "libmp3lame", "-t",
             seconds, path});
        EXPECT_EQ(made.status, 0) << made.err;
        return path;
    }
    // Records on the fake clock until the recording holds `ms`, then stops; false when a step did not
    // come within the wait limit (the step is named in the test's output).
    bool Record(CVMsgWnd& w, DWORD ms)
    {
        if (!Until([&] { return w.Controller().Button(IDC_CTRL_RECORD).isEnabled(); })) {
            ADD_FAILURE() << "the Record button stayed greyed (status " << w.GetStatus() << ")";
            return false;
        }
        w.SendMessage(WM_CONTROLLER_NOTIFY, CN_RECORD, 0);
        if (!Until([&] { return w.GetRecState() == CRecorderBase::rState_Recording; }, false)) {
            ADD_FAILURE() << "the recorder did not start (state " << w.GetRecState() << ", status " << w.GetStatus() << ")";
            return false;
        }
        // The clock moves on only as far as the recording caught up.
        uint64_t advanced = 0;
        if (!Until(
                [&] {
                    if (advanced < ms + 200 && w.GetRecorder()->GetDuration() + 200 >= advanced) {
                        fake->Advance(20);
                        advanced += 20;
                    }
                    return w.GetRecorder()->GetDuration() >= ms;
                },
                false)) {
            ADD_FAILURE() << "the recording reached " << w.GetRecorder()->GetDuration() << " ms of " << ms;
            return false;
        }
        w.SendMessage(WM_CONTROLLER_NOTIFY, CN_STOP, 0);
        if (!Until([&] { return w.GetStatus() == CVMsgWnd::kStStoppedRecording && !w.IsBusy(); }, false)) {
            ADD_FAILURE() << "the recording did not stop (status " << w.GetStatus() << ", busy " << w.IsBusy() << ")";
            return false;
        }
        return true;
    }
    CVMsgWnd& OpenViewer(const std::string& path)
    {
        wnd = std::make_unique<CVMsgWnd>(CVMsgWnd::kModeViewer, nullptr, fake);
        wnd->SetFilePath(win::Utf8ToUtf16(path));
        EXPECT_TRUE(wnd->Create());
        return *wnd;
    }

    testsupport::TempFolder dir{"velmo-vmsgwnd"};
    testsupport::EnvGuard env;
    win::ui::QtLoop qt;
    velmo_test::ScopedMainDlgHost host;
    std::shared_ptr<audio::FakeBackend> fake = std::make_shared<audio::FakeBackend>();
    std::unique_ptr<CVMsgWnd> wnd;
};

inline CObjPtr<CGUIUsers> UsersOf(std::initializer_list<const char16_t*> jids)
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    for (const char16_t* jid : jids) {
        CObjPtr<CGUIUser> user(new CGUIUser);
        user->SetJid(jid);
        users->SetAt(user->GetUserName(), user);
    }
    return users;
}

} // namespace vmsgwnd_tests
