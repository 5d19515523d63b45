// The process's extended-roster store on a database in a test's own folder, with the signed-in user
// set and the user directory empty, and the dialled-number history read back with the sqlite3 shell.
#pragma once

#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GUIUsers.h"
#include "platform/win/Text.h"
#include "runtime/ThreadCtx.h"
#include "testing/SqliteShell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace storetest {

class TestStore {
public:
    static constexpr DWORD kLimit = 20000; // a hang guard, never a timing condition

    // Opens the store on "<folder>/user/ExtendedRoster.db" for "me@velmo.com".
    void Open(const std::string& folder)
    {
        InitContactModel();
        GetUserDirectory().RemoveAll();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        m_path = folder + "/user/ExtendedRoster.db";
        std::filesystem::create_directories(folder + "/user");
        CExtendedRosterMgr::GetInstance()->OpenDB(win::Utf8ToUtf16(m_path));
        Drain();
    }
    void Close()
    {
        CExtendedRosterMgr::GetInstance()->CloseDB();
        CExtendedRosterMgr::ReleaseInstance();
        GetUserDirectory().RemoveAll();
        GetSignedInUser()->SetJid(u"");
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
    }
    // Whatever is queued on the store's worker has run.
    static void Drain()
    {
        ComPtr<CExtendedRosterTaskSync> t(new CExtendedRosterTaskSync(CExtendedRosterMgr::GetInstance()));
        ASSERT_TRUE(t->PushAndWait(kLimit));
    }
    // The history as "velmo_id|name|number|number_type" lines, oldest first.
    std::string Rows()
    {
        Drain();
        testsupport::SqliteShellResult r = testsupport::RunSqliteShell(
            m_path, "SELECT velmo_id, name, number, number_type FROM Last_Dialed_Numbers ORDER BY dial_time;");
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }

private:
    std::string m_path;
};

} // namespace storetest
