// Test support: a main window made on the offscreen platform, on the test's own loop, with recording
// hosts and a recording XMPP context, in user folders of the test's own. A test's SetUp calls
// StartMainWindow, which assembles the program as its main does, and MakeMainWindow; its TearDown ends
// with EndMainWindow, which puts the factories back.
#pragma once

#include "app/AppFactories.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>

namespace apptest {

class MainWindowTest : public ::testing::Test {
protected:
    // `folderPrefix` names the user folders (kept short: socket paths in them must fit); `jid` is the
    // signed-in user's.
    MainWindowTest(const std::string& folderPrefix, std::u16string jid) : folders(folderPrefix), m_jid(std::move(jid)) {}

    // The loop, the contact model and the signed-in user; the factories as they were are kept.
    void StartMainWindow()
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        GetSignedInUser()->SetJid(m_jid);
        saved = CurrentModuleFactories();
        AssembleProgram();
    }
    // Makes the window of the assembled program.
    bool MakeMainWindow()
    {
        host.dlg = &dlg;
        SetMainDlgHost(&host);
        return dlg.CreateModeless();
    }
    void EndMainWindow()
    {
        dlg.DestroyWindow();
        QApplication::processEvents();
        SetMainDlgHost(nullptr);
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }

    UserFolders folders;
    win::ui::QtLoop qt;
    ModuleFactories saved;
    velmo_test::ScriptedDialogHost boxes;
    velmo_test::ScriptedMainDlgHost host;
    RecordingVelmoCtx ctx;
    CVelmoDlg dlg{&ctx, nullptr};

private:
    std::u16string m_jid;
};

} // namespace apptest
