// What the welcome center's tests share: an observer that records the events the windows send (and
// answers the sign-in question and draws the main window's icons as a plain square), the check pages
// that record what the wizard asks of them, and picture probes.
#pragma once

#include "guiutils/DCEx.h"
#include "guiutils/GuiEvents.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/ui/QtLoop.h"
#include "runtime/Observer.h"
#include "settings/CheckAudioVideoDlg.h"
#include "settings/WelcomeCenterDlg.h"
#include "settings/WelcomeEvents.h"
#include "platform/audio/AudioBackend.h"
#include "runtime/ThreadCtx.h"
#include "testing/EnvGuard.h"
#include "testing/ScriptedHosts.h"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>

#include <fstream>

#include <functional>
#include <string>
#include <vector>

namespace wizard_tests {

using namespace skintest;

// The colour the recorder draws an icon of the main window's strip in, and its size.
inline constexpr COLORREF kIconColour = RGB(200, 30, 160);
inline constexpr int kIconSize = 16;
// The check pages' size, and the sample rate of the sound the device pages record and play.
inline constexpr int kPageWidth = 555, kPageHeight = 428;
inline constexpr int kRate = 22050;

class Recorder : public CObserver {
public:
    struct Heard {
        WORD type;
        int a = 0, b = 0, c = 0;
        bool operator==(const Heard&) const = default;
    };
    std::vector<Heard> heard;
    // The answer to the sign-in question.
    LONG signedIn = 0;
    // Runs for every event before it is recorded (a test may throw from it).
    std::function<void(CEvtBase*)> before;
    // The pictures the self-picture events carried, by size.
    std::vector<SIZE> pictures;
    // The texts of the statistics-text events, in order.
    std::vector<std::u16string> statisticTexts;

    ~Recorder() override { DetachAll(); }

    void OnNotify(CEvtBase* event) override
    {
        if (before) {
            try {
                before(event);
            } catch (...) {
                CObserver::OnNotify(event);
                throw;
            }
        }
        // The skinned base's own shown, hidden and restored notices are not the windows' events.
        if (event->GetType() >= EvtId::CEvtDlgEx_Minimized && event->GetType() <= EvtId::CEvtDlgEx_Show) {
            CObserver::OnNotify(event);
            return;
        }
        Heard h{event->GetType()};
        switch (event->GetType()) {
        case EvtId::CEvGEN_UpdateStatistics: {
            auto* e = static_cast<CEvGEN_UpdateStatistics*>(event);
            h.a = static_cast<int>(e->m_Counter);
            h.b = static_cast<int>(e->m_Value);
            break;
        }
        case EvtId::CEvWelcome_SetCameraInUse: {
            auto* e = static_cast<CEvWelcome_SetCameraInUse*>(event);
            h.a = e->m_nState;
            h.b = e->m_nRemove;
            break;
        }
        case EvtId::CEvGEN_UpdateStatisticsText: {
            auto* e = static_cast<CEvGEN_UpdateStatisticsText*>(event);
            h.a = static_cast<int>(e->m_Counter);
            statisticTexts.push_back(e->m_Text);
            break;
        }
        case EvtId::CEvGEN_ModuleIsClosing: h.a = static_cast<CEvGEN_ModuleIsClosing*>(event)->m_Module; break;
        case EvtId::CEvGEN_LoginOK: static_cast<CEvGEN_LoginOK*>(event)->m_Result = signedIn; break;
        case EvtId::CEvGEN_DrawMessageStrip: {
            auto* e = static_cast<CEvGEN_DrawMessageStrip*>(event);
            h.a = e->m_nIcon;
            h.b = e->m_X;
            h.c = e->m_Y;
            CDCEx(e->m_hDC).FillSolidRect(kIconColour, RECT{e->m_X, e->m_Y, e->m_X + kIconSize, e->m_Y + kIconSize});
            break;
        }
        case EvtId::CEvWelcome_SetSelfPicture: {
            auto* e = static_cast<CEvWelcome_SetSelfPicture*>(event);
            pictures.push_back(e->m_Picture.GetSize());
            break;
        }
        default: break;
        }
        heard.push_back(h);
        CObserver::OnNotify(event);
    }

    // The events of one type.
    std::vector<Heard> Of(WORD type) const
    {
        std::vector<Heard> out;
        for (const Heard& h : heard)
            if (h.type == type)
                out.push_back(h);
        return out;
    }
    std::vector<WORD> Types() const
    {
        std::vector<WORD> out;
        for (const Heard& h : heard)
            out.push_back(h.type);
        return out;
    }
};

// A check page that records the wizard's calls by tab ("start 1", "stop 0", "restart 0").
class RecordingPage final : public CCheckPage {
public:
    RecordingPage(int tab, CCheckAudioVideoDlg* wizard, std::vector<std::string>& calls)
        : CCheckPage(wizard, wizard), m_nTab(tab), m_calls(calls)
    {
    }
    void Start() override { m_calls.push_back("start " + std::to_string(m_nTab)); }
    void Stop() override { m_calls.push_back("stop " + std::to_string(m_nTab)); }
    void Restart() override { m_calls.push_back("restart " + std::to_string(m_nTab)); }

private:
    const int m_nTab;
    std::vector<std::string>& m_calls;
};

// The registry and the data folders of the test's own, the GUI loop, and the main window's host.
class WizardFixture : public model_tests::HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        win::ui::SetProcessGuiLoop(&loop);
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetCheckPageMaker(nullptr);
        win::ui::SetProcessGuiLoop(nullptr);
        HomeFixture::TearDown();
    }
    // Every check page a recording one.
    void RecordPages()
    {
        SetCheckPageMaker([this](int tab, CCheckAudioVideoDlg* wizard) -> std::unique_ptr<CCheckPage> {
            return std::make_unique<RecordingPage>(tab, wizard, pageCalls);
        });
    }

    win::ui::QtLoop loop;
    velmo_test::ScopedMainDlgHost host;
    std::vector<std::string> pageCalls;
};

// The welcome center with its real wizard and check pages, made by the program's own page maker.
class CheckPageFixture : public WizardFixture {
protected:
    void TearDown() override
    {
        if (window && !window->IsDestroyed())
            window->DestroyWindow();
        QCoreApplication::processEvents();
        WizardFixture::TearDown();
        // The pages' sound workers were stopped through this thread's context.
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
    }
    // Opens the welcome center and chooses the tab; its page.
    template <class Page> Page& OpenTab(int tab)
    {
        auto* dlg = new CWelcomeCenterDlg;
        dlg->SetAutoDelete(true);
        EXPECT_TRUE(dlg->CreateModeless());
        dlg->show();
        Deliver();
        window = dlg;
        ChooseTab(tab);
        auto* page = dynamic_cast<Page*>(Wizard().GetCheckPage(tab));
        EXPECT_NE(page, nullptr);
        return *page;
    }
    // A click on the tab's CHECK button, and the page's own start message delivered.
    void ChooseTab(int tab)
    {
        Click(&Wizard().GetCheckButton(tab), QPoint(10, 10));
        Deliver();
    }
    CCheckAudioVideoDlg& Wizard() { return *window->GetWizard(); }
    static void Press(CBtnEx& button)
    {
        ASSERT_TRUE(button.isVisible() && button.isEnabled())
            << "button " << button.GetDlgCtrlID() << " visible " << button.isVisible();
        // The pointer comes to the button first, as a user's does: a button that was hidden under it
        // lets go of the mouse then (Qt passes on no move to where the pointer already is).
        Move(&button, QPoint(3, 3));
        Move(&button, QPoint(10, 10));
        Click(&button, QPoint(10, 10));
    }
    // No sound server and a sound library without any configuration: no sound device at all.
    void UseNoSound()
    {
        const std::string empty = m_dir + "/alsa.conf";
        std::ofstream(empty).flush();
        m_noSound.Set("PULSE_SERVER", "unix:" + m_dir + "/no-pulse/native");
        m_noSound.Set("PULSE_RUNTIME_PATH", m_dir + "/no-pulse");
        m_noSound.Set("ALSA_CONFIG_PATH", empty);
        audio::SetBackend(nullptr);
    }

    QPointer<CWelcomeCenterDlg> window;

private:
    testsupport::EnvGuard m_noSound;
};

// The picture of a widget as it is now.
inline QImage Shot(QWidget* w)
{
    w->repaint();
    Deliver();
    return w->grab().toImage();
}

// Whether a pixel is nearly black (text ink).
inline bool Ink(QRgb p) { return qRed(p) < 110 && qGreen(p) < 110 && qBlue(p) < 110; }

// The left- and rightmost columns with ink within `area`; (-1, -1) for none.
inline std::pair<int, int> InkColumns(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& ink = Ink)
{
    int first = -1, last = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (ink(image.pixel(x, y))) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

// The top- and bottommost rows with ink within `area`; (-1, -1) for none.
inline std::pair<int, int> InkRows(const QImage& image, const QRect& area)
{
    int first = -1, last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (Ink(image.pixel(x, y))) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

} // namespace wizard_tests
