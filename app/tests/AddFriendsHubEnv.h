// The assembled program for tests of the add-friends hub as the user reaches it: the program's own
// factories (AssembleProgram), a signed-in user, the web service's stand-in with nginx's TLS in front
// (started by the test) and the main window the test makes; all of it undone at the end.
#pragma once

#include "app/AppFactories.h"
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "model/GUIUsers.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"

#include <QApplication>

#include <memory>
#include <string>

namespace apptest {

class AddFriendsHubTest : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        saved = CurrentModuleFactories();
        AssembleProgram();
    }
    void TearDown() override
    {
        host.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }

    ModuleFactories saved;
    std::unique_ptr<CMainDlgHost> host;
    testsupport::TempFolder service{"velmo-hub-wiring"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
};

} // namespace apptest
