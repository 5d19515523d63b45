// The address opener with a stand-in "xdg-open" first on PATH that writes its arguments into a FIFO.
#include "platform/ui/OpenAddress.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace open_address_tests {

namespace {

class OpenAddressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("velmo-open-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        fifo = (dir / "args").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const auto script = dir / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << fifo << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("PATH", oldPath.c_str(), 1);
        std::filesystem::remove_all(dir);
    }
    // What the next start of the stand-in wrote, until it closed the FIFO; at most 20 s of waiting
    // for each piece. The stand-in's open waits for this reader.
    std::string NextCall()
    {
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (reader < 0)
            return {};
        std::string text;
        bool writerSeen = false;
        for (;;) {
            pollfd p{reader, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0)
                break;
            char buf[512];
            const ssize_t n = ::read(reader, buf, sizeof buf);
            if (n > 0) {
                writerSeen = true;
                text.append(buf, static_cast<size_t>(n));
            } else if (n == 0 && writerSeen) {
                break; // the stand-in closed its end
            } else if (n == 0 || (p.revents & POLLHUP)) {
                break;
            }
        }
        ::close(reader);
        return text;
    }
    // The stand-in "xdg-open" becomes a script of `body`.
    void OpenerDoes(const std::string& body)
    {
        const auto script = dir / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    std::filesystem::path dir;
    std::string fifo;
    std::string oldPath;
};

} // namespace

TEST_F(OpenAddressTest, WebAddressesGoToTheOpenerAsOneArgumentAndNothingElseIsOpened)
{
    using win::ui::OpenResult;
    struct Refused {
        const char16_t* address;
    };
    const Refused refused[] = {{u"file:///etc/passwd"}, {u"javascript:alert(1)"}, {u"ftp://example.org/x"},
                               {u"http://"},           {u"-https://example.org"}, {u"https://example.org/\nx"},
                               {u""},                  {u"mailto:someone@example.org"}};
    for (const Refused& r : refused)
        EXPECT_EQ(win::ui::OpenAddress(r.address), OpenResult::Refused);

    EXPECT_EQ(win::ui::OpenAddress(u"https://help.example.org/windows/3.5.7/en/#Velmo.htm?a=1&b=$(id)"),
              OpenResult::Opened);
    EXPECT_EQ(NextCall(), "1\nhttps://help.example.org/windows/3.5.7/en/#Velmo.htm?a=1&b=$(id)\n")
        << "one argument, passed as it stands (no shell); none of the refused addresses started it";
    EXPECT_EQ(win::ui::OpenAddress(u"HTTP://Example.org/page"), OpenResult::Opened);
    EXPECT_EQ(NextCall(), "1\nHTTP://Example.org/page\n");
}

// The opener's end decides: a failure (xdg-open's 3 or 4 where no browser takes the address) is
// reported once, with the address, to the failure handler; a good end, or an opener still running
// when the wait is over, counts as opened and is left alone; no child of this process is left behind.
TEST_F(OpenAddressTest, TheOpenersEndSaysWhetherTheAddressOpened)
{
    std::vector<std::u16string> failures;
    win::ui::SetOpenFailureHandler([&](const std::u16string& address) { failures.push_back(address); });
    struct Row {
        const char* opener;
        int waitMs;
        bool opened;
    };
    for (const Row& row : {Row{"exit 3", win::ui::kOpenVerdictMs, false}, Row{"exit 4", win::ui::kOpenVerdictMs, false},
                           Row{"exit 0", win::ui::kOpenVerdictMs, true}, Row{"exec sleep 3", 300, true}}) {
        SCOPED_TRACE(row.opener);
        failures.clear();
        OpenerDoes(row.opener);
        std::optional<bool> verdict;
        EXPECT_EQ(win::ui::OpenAddress(u"https://example.org/help", [&](bool opened) { verdict = opened; }, row.waitMs),
                  win::ui::OpenResult::Opened)
            << "it started";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!verdict && std::chrono::steady_clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_TRUE(verdict) << "no verdict";
        EXPECT_EQ(*verdict, row.opened);
        EXPECT_EQ(failures, row.opened ? std::vector<std::u16string>{} : std::vector<std::u16string>{u"https://example.org/help"});
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child of the test is left";
        EXPECT_EQ(errno, ECHILD);
    }
    // Without an opener on PATH nothing starts: a failure at once.
    ::setenv("PATH", dir.string().c_str(), 1);
    std::filesystem::remove(dir / "xdg-open");
    failures.clear();
    EXPECT_EQ(win::ui::OpenAddress(u"https://example.org/help"), win::ui::OpenResult::Failed);
    EXPECT_EQ(failures, std::vector<std::u16string>{u"https://example.org/help"});
    win::ui::SetOpenFailureHandler(nullptr);
}

} // namespace open_address_tests
