#include "platform/ipc/Instance.h"

#include "testing/EnvGuard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using win::ipc::InstanceLock;
using testsupport::EnvGuard;

class InstanceFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::path(::testing::TempDir()) / ("velmo_ipc_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path m_root;
};

TEST_F(InstanceFolderTest, RuntimeFolderIsMadePrivate)
{
    EnvGuard env;
    env.Set("XDG_RUNTIME_DIR", m_root.string());
    int error = 0;
    const std::string folder = win::ipc::InstanceFolder(&error);
    ASSERT_EQ(folder, (m_root / "velmo").string()) << error;
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder of ours left with wider rights is narrowed again.
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(win::ipc::InstanceFolder(), folder);
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(InstanceFolderTest, WithoutRuntimeFolderTheTempFolderHoldsAPerUserFolder)
{
    EnvGuard env;
    env.Unset("XDG_RUNTIME_DIR");
    env.Set("TMPDIR", m_root.string());
    EXPECT_EQ(win::ipc::InstanceFolder(), (m_root / ("velmo-" + std::to_string(::geteuid()))).string());
}

TEST_F(InstanceFolderTest, LinkedFileOrForeignFolderIsRefused)
{
    EnvGuard env;
    env.Set("XDG_RUNTIME_DIR", m_root.string());
    fs::create_directories(m_root / "elsewhere");
    fs::create_directory_symlink(m_root / "elsewhere", m_root / "velmo");
    int error = 0;
    EXPECT_EQ(win::ipc::InstanceFolder(&error), "");
    EXPECT_EQ(error, ELOOP);

    fs::remove(m_root / "velmo");
    std::ofstream(m_root / "velmo") << "x";
    EXPECT_EQ(win::ipc::InstanceFolder(&error), "");
    EXPECT_EQ(error, ENOTDIR);

    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to make";
    fs::remove(m_root / "velmo");
    fs::create_directory(m_root / "velmo");
    ASSERT_EQ(::chown((m_root / "velmo").c_str(), 65534, 65534), 0);
    EXPECT_EQ(win::ipc::InstanceFolder(&error), "");
    EXPECT_EQ(error, EPERM);
}

TEST_F(InstanceFolderTest, OneHolderOfTheLockAtATime)
{
    const std::string folder = m_root.string();
    InstanceLock first, second;
    EXPECT_EQ(first.Acquire(folder, u"7BAF7EDF-EF94-397d-4563-BFA202CC1E41"), InstanceLock::Result::Acquired);
    EXPECT_TRUE(fs::exists(m_root / "7BAF7EDF-EF94-397d-4563-BFA202CC1E41.lock"));
    EXPECT_EQ(second.Acquire(folder, u"7BAF7EDF-EF94-397d-4563-BFA202CC1E41"), InstanceLock::Result::HeldElsewhere);
    EXPECT_FALSE(second.Held());
    // Another name is another instance.
    EXPECT_EQ(second.Acquire(folder, u"other"), InstanceLock::Result::Acquired);
    first.Release();
    EXPECT_EQ(second.Acquire(folder, u"7BAF7EDF-EF94-397d-4563-BFA202CC1E41"), InstanceLock::Result::Acquired);

    // A lock file planted as a link is not followed.
    fs::create_symlink(m_root / "target", m_root / "planted.lock");
    int error = 0;
    InstanceLock third;
    EXPECT_EQ(third.Acquire(folder, u"planted", &error), InstanceLock::Result::Failed);
    EXPECT_EQ(error, ELOOP);
    EXPECT_FALSE(fs::exists(m_root / "target"));
}

} // namespace
