// The fixture of the history-store tests: a home of its own, a headless GUI loop for the stores'
// timers, the contact model and "alice@velmo.com" signed in; and a main window stand-in that finds
// (and makes) contacts by jid.
#pragma once

#include "model/GUIUsers.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/ui/GuiLoop.h"
#include "platform/ui/GuiLoopFactory.h"
#include "testing/ScriptedHosts.h"

#include <memory>

namespace model_tests {

class HistoryFixture : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        m_loop = win::ui::MakeGuiLoop(win::ui::GuiLoopKind::Headless);
        win::ui::SetProcessGuiLoop(m_loop.get());
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.com");
    }
    void TearDown() override
    {
        GetSignedInUser()->SetJid(u"");
        win::ui::SetProcessGuiLoop(nullptr);
        m_loop.reset();
        HomeFixture::TearDown();
    }

    std::unique_ptr<win::ui::IGuiLoop> m_loop;
};

// Lets `host` answer GetUserById from the user directory, making missing contacts.
inline void ServeContacts(velmo_test::ScriptedMainDlgHost& host)
{
    host.userById = [](const std::u16string& jid) {
        int created = 0;
        return GetOrCreateUser(jid, created, true).Detach(); // a reference for the caller
    };
}

} // namespace model_tests
