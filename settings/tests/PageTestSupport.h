// What the settings page tests share: the settings window with the program's own pages, over
// settings stores in a home folder of the test's own (the registry under its config folder, or
// Config.ini beside a program path of the test's own), on a GUI loop whose window timers run on a
// virtual clock, with the main window's side recorded by the settings tests' observer and a sound
// back end of the test's own.
#pragma once

#include "platform/audio/FakeAudio.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "settings/tests/SettingsTestSupport.h"
#include "testing/EnvGuard.h"
#include "testing/ServerProcess.h"

#include <QTest>

#include <filesystem>

namespace settingstest {

enum class Store { Registry, Ini };

inline std::string StoreName(const ::testing::TestParamInfo<Store>& info)
{
    return info.param == Store::Ini ? "Ini" : "Registry";
}

// A setting group as it is stored now.
template <class Group>
Group StoredGroup()
{
    Group group;
    group.Reset();
    group.Load();
    return group;
}

class PageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(Config());
        std::filesystem::create_directories(ProgramFolder());
        env.Set("HOME", Home());
        env.Set("XDG_CONFIG_HOME", Config());
        env.Set("XDG_DATA_HOME", Home() + "/.local/share");
        win::SetProgramPathForTesting(win::Utf8ToUtf16(ProgramPath()));
        CRegSettings::SetIniModeFlag(-1);
        // The machine's sound devices stay out of the pages' lists unless a test gives its own.
        audio::SetBackend(fakeAudio);
        win::ui::SetProcessGuiLoop(&loop);
    }
    void TearDown() override
    {
        Close();
        win::ui::SetProcessGuiLoop(nullptr);
        audio::SetBackend(nullptr);
        CRegSettings::SetIniModeFlag(-1);
        win::SetProgramPathForTesting({});
    }

    // The store form the settings take from now on: Config.ini beside the program, or the registry.
    void UseStore(Store store)
    {
        CRegSettings::SetIniModeFlag(-1);
        if (store == Store::Ini)
            dir.WriteFile("velmo apps/Config.ini", "");
        else
            std::filesystem::remove(ProgramFolder() + "/Config.ini");
    }
    std::string Home() const { return dir.Path() + "/home"; }
    std::string Config() const { return Home() + "/.config"; }
    // A program folder with a blank, and a program file with a blank and a quote in its name.
    std::string ProgramFolder() const { return dir.Path() + "/velmo apps"; }
    std::string ProgramPath() const { return ProgramFolder() + "/velmo \"beta\""; }

    // Opens the window as the main window does: observer first, then the window, shown, on page 0.
    void Open()
    {
        dlg = OpenSettingsWindow(observer);
        ASSERT_NE(dlg, nullptr);
        // The connection page asks whether hardware acceleration is permitted as the window opens;
        // that question is the connection page's tests' (they see its answer on the page).
        for (size_t i = observer.types.size(); i-- > 0;)
            if (observer.types[i] == EvtId::CEvSU_AskHardwareAcceleration) {
                observer.types.erase(observer.types.begin() + static_cast<std::ptrdiff_t>(i));
                observer.payloads.erase(observer.payloads.begin() + static_cast<std::ptrdiff_t>(i));
            }
    }
    template <class P>
    P* Page(int id)
    {
        return dlg ? dynamic_cast<P*>(dlg->GetPage(id)) : nullptr;
    }
    // Save, and the window's closing that follows it.
    void Save()
    {
        dlg->SendMessage(WM_COMMAND, CSettingsDlg::IDC_SAVE, 0);
        Drain();
    }
    void Close()
    {
        if (dlg && !dlg->IsDestroyed())
            dlg->DestroyWindow();
        Drain();
    }
    void Drain()
    {
        testsupport::DrainPosted(qt);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void Click(QWidget& control) { QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(6, 8)); }
    // The setting events (CEvSU_*) the main window heard since the last call, by type, and their
    // payloads; the window's own events are left out.
    std::vector<WORD> SettingEvents() const
    {
        std::vector<WORD> out;
        for (WORD type : observer.types)
            if (IsSettingEvent(type))
                out.push_back(type);
        return out;
    }
    std::vector<std::string> SettingPayloads() const
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < observer.types.size(); ++i)
            if (IsSettingEvent(observer.types[i]))
                out.push_back(observer.payloads[i]);
        return out;
    }
    std::vector<WORD> TakeEvents()
    {
        std::vector<WORD> out = SettingEvents();
        observer.types.clear();
        observer.payloads.clear();
        return out;
    }
    static bool IsSettingEvent(WORD type)
    {
        return type >= EvtId::CEvSU_ChangeStatusToAway && type <= EvtId::CEvSU_AskHardwareAcceleration;
    }

    std::shared_ptr<audio::FakeBackend> fakeAudio = std::make_shared<audio::FakeBackend>();
    testsupport::TempFolder dir{"velmo-pages"};
    testsupport::EnvGuard env;
    win::ui::QtLoop qt;
    testsupport::VirtualTimerLoop loop{qt};
    velmo_test::ScriptedDialogHost boxes;
    RecordingObserver observer;
    QPointer<CSettingsDlg> dlg;
};

} // namespace settingstest
