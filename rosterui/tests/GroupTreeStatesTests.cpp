#include "rosterui/tests/TreeTestSupport.h"

#include "platform/registry/Registry.h"
#include "platform/win/ShellFolders.h"
#include "runtime/RegSettings.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <set>

using namespace treetest;

namespace {

constexpr const char16_t* kStates = u"Software\\Velmo\\Main\\TreeStates";

void WriteState(const std::u16string& name, const std::u16string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kStates, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string data = value + u'\0';
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size() * sizeof(char16_t)));
    RegCloseKey(key);
}

std::set<std::u16string> StoredStates()
{
    std::set<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kStates, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[260];
        DWORD chars = 260;
        if (RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.insert(std::u16string(name, chars));
    }
    RegCloseKey(key);
    return names;
}

class TreeStates : public TreeFixture {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_env.Set("XDG_CONFIG_HOME", m_dir.Path() + "/config");
        // A program folder of the test's own, so that no Config.ini of another test is beside it.
        win::SetProgramPathForTesting(win::FromNativePath(m_dir.Path() + "/velmo"));
        TreeFixture::SetUp();
    }
    void TearDown() override
    {
        TreeFixture::TearDown();
        win::SetProgramPathForTesting(u"");
    }
    testsupport::TempFolder m_dir{"velmo-treestates"};
    testsupport::EnvGuard m_env;
};

} // namespace

TEST_F(TreeStates, RegroupByGroupsPrunesAndRemoveUserDeletesInTheKeyTree)
{
    WriteState(u"Work", u"1");
    WriteState(u"Chess", u"0");
    WriteState(u"Gone", u"1");
    tree->m_nFilter = 1;
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work"});
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", PRESENCE_ONLINE, {u"Chess"});
    tree->SetUsers(Users({ann, bob}).Get());
    tree->SetGroupBy(1, FALSE, TRUE);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(StoredStates(), (std::set<std::u16string>{u"Work", u"Chess"}));

    tree->RemoveUser(bob.Get(), TRUE);
    EXPECT_FALSE(tree->IsGroupShown(u"Chess"));
    EXPECT_EQ(StoredStates(), (std::set<std::u16string>{u"Work"}));
    ASSERT_TRUE(Settle());
}

TEST_F(TreeStates, InIniModeNothingIsPruned)
{
    const std::string ini = m_dir.WriteFile("Config.ini", "[Software_Velmo_Main_TreeStates]\nGone=1\nWork=0\n");
    ASSERT_FALSE(CRegSettings::GetConfigIniPath(false).empty());
    tree->m_nFilter = 1;
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work"});
    tree->SetUsers(Users({ann}).Get());
    tree->SetGroupBy(1, FALSE, TRUE);
    ASSERT_TRUE(Settle());
    tree->RemoveUser(ann.Get(), TRUE);
    const testsupport::ToolRun run = testsupport::RunTool(
        {"/usr/bin/python3", "-c",
         "import configparser,sys\nc=configparser.ConfigParser()\nc.optionxform=str\nc.read(sys.argv[1])\n"
         "print(','.join(sorted(c['Software_Velmo_Main_TreeStates'])))",
         ini});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Gone,Work\n");
}
