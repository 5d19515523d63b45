// What the contact-list panel and picker tests share: a GUI loop whose window timers run on a virtual
// clock, a recording parent window, and a scripted main window with the dialer-page doubles.
#pragma once

#include "rosterui/tests/TreeTestSupport.h"
#include "testing/DialerPageDoubles.h"
#include "testing/EnvGuard.h"
#include "testing/VirtualTimerLoop.h"
#include "testing/ServerProcess.h"
#include "testing/ScriptedHosts.h"

#include <map>
#include <utility>

namespace paneltest {

using VirtualTimerLoop = testsupport::VirtualTimerLoop;

// A parent that records every message it is sent with its parameters.
class RecordingParent : public win::ui::Window {
public:
    struct Got {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Got> got;
    std::vector<UINT> watched;
    std::function<LRESULT(const Got&)> answer;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (std::find(watched.begin(), watched.end(), message) != watched.end()) {
            got.push_back({message, wParam, lParam});
            return answer ? answer(got.back()) : 0;
        }
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
};

// The GUI loop with virtual timers, a scripted main window and the page doubles.
class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The own list reads and saves its view settings: a private registry.
        env.Set("XDG_CONFIG_HOME", home.Path() + "/config");
        env.Set("XDG_DATA_HOME", home.Path() + "/data");
        win::ui::SetProcessGuiLoop(&loop);
        SetMainDlgHost(&main);
        main.dlg = reinterpret_cast<CVelmoDlg*>(&main);
        CGlobalParams::GetInstance()->m_Facebook.m_nMinUsers = 5;
    }
    void TearDown() override
    {
        SetMainDlgHost(nullptr);
        GetSignedInUser()->SetJid(u"");
        win::ui::SetProcessGuiLoop(nullptr);
    }
    // Runs posted work (the list switch, the tree's sort and host update).
    void Drain() { testsupport::DrainPosted(qt); }

    testsupport::TempFolder home{"velmo-panel"};
    testsupport::EnvGuard env;
    win::ui::QtLoop qt;
    VirtualTimerLoop loop{qt};
    velmo_test::ScriptedMainDlgHost main;
};

} // namespace paneltest
