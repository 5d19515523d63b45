// Test support: the assembled program on a private Prosody, signed in as alice, for tests whose other
// side is independent slixmpp clients. The module factories the program's assembly sets are put back
// after each test.
#pragma once

#include "app/MainDlgHost.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "testing/ScriptedHosts.h"

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

namespace jabber_worker_tests {

class ProgramOnProsody : public JabberCtxVelmoPeers {
protected:
    void SetUp() override
    {
        JabberCtxVelmoPeers::SetUp();
        saved = CurrentModuleFactories();
    }
    void TearDown() override
    {
        mainHost.reset();
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        JabberCtxVelmoPeers::TearDown();
    }

    // The program assembled (without sound: the test machine has none) and its main window made and
    // signed in to a server with alice, bob and `accounts`; null, with a failure, when a step failed.
    CVelmoDlg* SignedInProgram(const std::vector<std::string>& accounts)
    {
        ProgramEdges edges;
        edges.playSound = [](UINT) {};
        AssembleProgram(edges);
        if (!StartServer(accounts))
            return nullptr;
        mainHost = std::make_unique<CMainDlgHost>(jab.get(), nullptr);
        CVelmoDlg* dlg = mainHost->Create() ? mainHost->MainDlg() : nullptr;
        if (!dlg || !SignIn()) {
            ADD_FAILURE() << "no signed-in main window: " << ::testing::PrintToString(jab->calls) << prosody.Log();
            return nullptr;
        }
        // The context was signed in directly, not through the sign-in pane that sets the window's flag.
        dlg->m_bSignedIn = TRUE;
        return dlg;
    }
    // Signs the main window out and destroys it.
    void CloseProgram(CVelmoDlg* dlg)
    {
        dlg->m_bSignedIn = FALSE;
        dlg->DestroyWindow();
        QApplication::processEvents();
    }

    ModuleFactories saved;
    std::unique_ptr<CMainDlgHost> mainHost;
    velmo_test::ScriptedDialogHost boxes;
};

} // namespace jabber_worker_tests
