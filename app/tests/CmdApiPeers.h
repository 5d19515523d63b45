// The peers of the command window's tests: the outside program (tools/cmdapi_client.py, a python
// process driven by its steps) and a fixture with a command window on a headless loop in a folder of
// its own, registered with a scripted main window.
#pragma once

#include "app/CmdWnd.h"
#include "app/tests/TestInterpreter.h"

#include "model/GUIUser.h"
#include "model/GUIUsers.h"

#include "platform/ipc/MsgSocket.h"
#include "platform/win/Text.h"
#include "platform/ui/GuiLoopFactory.h"
#include "testing/ServerProcess.h"
#include "testing/ScriptedHosts.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace apptest {

inline constexpr char16_t kCmdWndClass[] = u"7BAF7EDF-EF94-397d-4563-BFA202CC1E41";

// The python client started with its steps; its output is collected in a file.
class CmdApiClient {
public:
    CmdApiClient(const std::string& socket, const std::string& out, const std::vector<std::string>& steps) : m_out(out)
    {
        std::vector<std::string> args = {"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tools/cmdapi_client.py",
                                         socket};
        args.insert(args.end(), steps.begin(), steps.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int input[2] = {-1, -1};
        if (::pipe2(input, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, input[0], 0);
            m_input = input[1];
        }
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (input[0] >= 0)
            ::close(input[0]);
        if (m_pid > 0)
            m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    }
    ~CmdApiClient()
    {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        Unwatch();
        if (m_pidFd >= 0)
            ::close(m_pidFd);
        Release();
    }
    // Ends the client's standard input: a holding client goes on.
    void Release()
    {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }
    bool Started() const { return m_pid > 0 && m_pidFd >= 0; }
    // The loop wakes when the client has exited (its pid descriptor becomes readable).
    void Watch(win::ui::IGuiLoop& loop, std::function<void()> onExit)
    {
        m_loop = &loop;
        m_watch = loop.WatchFd(m_pidFd, [this, onExit] {
            onExit();
            Unwatch();
        });
    }
    void Unwatch()
    {
        if (m_loop && m_watch)
            m_loop->UnwatchFd(m_watch);
        m_watch = 0;
    }
    bool Exited()
    {
        if (!m_done && m_pid > 0 && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_done = true;
        return m_done;
    }
    int Status() const { return m_status; }
    std::vector<std::string> Lines() const
    {
        return testsupport::ReadTextLines(m_out);
    }

private:
    std::string m_out;
    pid_t m_pid = -1;
    int m_pidFd = -1;
    int m_input = -1;
    win::ui::IGuiLoop* m_loop = nullptr;
    win::ui::WatchId m_watch = 0;
    bool m_done = false;
    int m_status = 0;
};

// A client window of this test binary, which runs the same executable as the command window and so
// is a trusted client: a connection served on the test's loop that answers every reply line it
// receives and keeps the lines and the answers to its own datagrams.
class OwnClient {
public:
    OwnClient(win::ui::IGuiLoop& loop, const std::string& socket) : m_loop(loop)
    {
        m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_fd < 0 || socket.size() >= sizeof address.sun_path)
            return;
        socket.copy(address.sun_path, socket.size());
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return;
        m_connected = true;
        m_watch = loop.WatchFd(m_fd, [this] { Read(); });
    }
    ~OwnClient()
    {
        if (m_watch)
            m_loop.UnwatchFd(m_watch);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Connected() const { return m_connected; }
    // Sends a command (UTF-8) and gives its sequence number.
    uint32_t Send(const std::string& text, uint8_t kind = win::ipc::kKindCopyData)
    {
        const uint32_t sequence = ++m_sequence;
        const std::vector<uint8_t> datagram = win::ipc::EncodeCopyData(kind, sequence, 0, text.data(), text.size());
        EXPECT_EQ(::send(m_fd, datagram.data(), datagram.size(), MSG_NOSIGNAL), static_cast<ssize_t>(datagram.size()));
        return sequence;
    }
    bool Answered(uint32_t sequence) const { return m_answers.count(sequence) != 0; }
    int64_t Answer(uint32_t sequence) const { return m_answers.at(sequence); }
    // The reply lines received so far, in order.
    const std::vector<std::u16string>& Lines() const { return m_lines; }

private:
    void Read()
    {
        std::vector<uint8_t> buffer(win::ipc::kMaxDatagram + 1);
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got <= 0)
                return;
            win::ipc::Datagram d;
            if (!win::ipc::DecodeDatagram(buffer.data(), static_cast<size_t>(got), d))
                continue;
            if (d.kind == win::ipc::kKindAck) {
                m_answers[d.answered] = d.result;
            } else if (d.kind == win::ipc::kKindCopyData) {
                m_lines.push_back(win::Utf8ToUtf16(std::string(d.data.begin(), d.data.end())));
                const std::vector<uint8_t> ack = win::ipc::EncodeAck(++m_sequence, d.sequence, 1);
                (void)!::send(m_fd, ack.data(), ack.size(), MSG_NOSIGNAL);
            }
        }
    }

    win::ui::IGuiLoop& m_loop;
    int m_fd = -1;
    bool m_connected = false;
    win::ui::WatchId m_watch = 0;
    uint32_t m_sequence = 0;
    std::map<uint32_t, int64_t> m_answers;
    std::vector<std::u16string> m_lines;
};

class CmdWndFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int serial = 0;
        m_folder = (std::filesystem::path(::testing::TempDir()) /
                    ("cw" + std::to_string(::getpid()) + "_" + std::to_string(++serial)))
                       .string();
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_loop = win::ui::MakeGuiLoop(win::ui::GuiLoopKind::Headless);
        SetMainDlgHost(&host);
        ASSERT_TRUE(wnd.CreateIn(*m_loop, m_folder));
    }
    void TearDown() override
    {
        wnd.Destroy();
        SetMainDlgHost(nullptr);
        m_loop.reset();
        std::filesystem::remove_all(m_folder);
    }
    bool Run(const std::function<bool()>& done) { return m_loop->RunUntil(done, testsupport::kWaitLimitMs); }
    std::string SocketPath() const { return win::ipc::SocketPath(m_folder, kCmdWndClass); }
    std::unique_ptr<CmdApiClient> Start(const std::vector<std::string>& steps)
    {
        auto client = std::make_unique<CmdApiClient>(SocketPath(), m_folder + "/out" + std::to_string(++m_clients), steps);
        EXPECT_TRUE(client->Started());
        if (client->Started()) {
            CmdApiClient* raw = client.get();
            client->Watch(*m_loop, [raw] { raw->Exited(); });
        }
        return client;
    }
    // Runs a client to its end and gives what it printed.
    std::vector<std::string> RunClient(const std::vector<std::string>& steps)
    {
        auto client = Start(steps);
        EXPECT_TRUE(Run([&] { return client->Exited(); }));
        EXPECT_EQ(client->Status(), 0);
        return client->Lines();
    }

    velmo_test::ScriptedMainDlgHost host;
    std::unique_ptr<win::ui::IGuiLoop> m_loop;
    CCmdWnd wnd;
    std::string m_folder;
    int m_clients = 0;
};

// A command window whose outside programs are attached at their session request, as the consent
// would attach them, and whose other commands run through the command table. The watcher keeps every
// line queued, with its client.
class CmdSessionFixture : public CmdWndFixture {
protected:
    void SetUp() override
    {
        CmdWndFixture::SetUp();
        wnd.SetReplyWatcher([this](CCmdWnd::ClientKey client, const std::u16string& line) {
            queued.push_back({client, line});
        });
        wnd.SetInterpreter(Interpreter([this](CCmdWnd::ClientState& client, const std::u16string& text) {
            if (wnd.FindClient(client.Key()) != &client) {
                CCmdWnd::ClientState* attached = wnd.AddClient(client.Key());
                if (onAttach)
                    onAttach(*attached);
                wnd.EndPendingClient(&client);
                return;
            }
            client.ProcessCommand(text);
        }));
    }

    // The lines an outside program received for the commands, after its session, once it has
    // received `replies` lines.
    std::vector<std::string> RunOutside(const std::vector<std::string>& commands, size_t replies)
    {
        std::vector<std::string> steps = {"send:SET SESSION k"};
        for (const std::string& c : commands)
            steps.push_back("send:" + c);
        steps.push_back("replies:" + std::to_string(replies));
        std::vector<std::string> got;
        for (const std::string& line : RunClient(steps))
            if (line.rfind("reply ", 0) == 0)
                got.push_back(line.substr(6));
        return got;
    }

    // Runs when an outside program was attached.
    std::function<void(CCmdWnd::ClientState&)> onAttach;
    std::vector<std::pair<CCmdWnd::ClientKey, std::u16string>> queued;
};

// A command window with a signed-in user ("me") and the users a test adds, found by the main window by
// their id; one command of a trusted client gives the lines it queued.
class CmdContactsFixture : public CmdSessionFixture {
protected:
    void SetUp() override
    {
        CmdSessionFixture::SetUp();
        InitContactModel();
        own = GetSignedInUser();
        own->SetJid(u"me@velmo.example");
        own->m_nPresence = PRESENCE_AWAY;
        // The main window finds users by their id with an empty domain.
        host.userById = [this](const std::u16string& jid) -> CGUIUser* {
            auto it = users.find(jid);
            if (it == users.end())
                return nullptr;
            it->second->AddRefObj(); // the caller's reference
            return it->second.Get();
        };
        host.signedIn = true;
    }
    void TearDown() override
    {
        own->SetJid(u"");
        own->m_nPresence = PRESENCE_UNKNOWN;
        CmdSessionFixture::TearDown();
    }
    CGUIUser* Add(const std::u16string& name, int presence, DWORD flags, const std::u16string& displayName = {})
    {
        CObjPtr<CGUIUser> user(new CGUIUser);
        user->SetJid(name + u"@velmo.example");
        user->m_nPresence = presence;
        user->SetSubscriptionFlags(flags);
        user->SetDisplayName(displayName);
        users[name + u"@"] = user;
        return user.Get();
    }
    std::vector<std::u16string> Command(OwnClient& client, const std::string& text)
    {
        queued.clear();
        const uint32_t sequence = client.Send(text);
        EXPECT_TRUE(Run([&] { return client.Answered(sequence); })) << text;
        std::vector<std::u16string> lines;
        for (const auto& [key, line] : queued)
            lines.push_back(line);
        return lines;
    }

    CObjPtr<CGUIUser> own;
    std::map<std::u16string, CObjPtr<CGUIUser>> users;
};

} // namespace apptest
