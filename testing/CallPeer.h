// Test support: the slixmpp contact on the other side of a call's signalling (testing/call_peer.py),
// driven line by line: it signs in to the test's XMPP server, sends application messages and chat
// lines, and gives the application messages it received in order.
#pragma once

#include "testing/PipeProcess.h"
#include "testing/TestPaths.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace testsupport {

class CallPeer {
public:
    // Signs `jid` in at the server on loopback port `port`; true once its session started.
    bool Start(uint16_t port, const std::string& jid, const std::string& password)
    {
        std::string why;
        if (!m_process.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/call_peer.py", "127.0.0.1",
                              std::to_string(port), jid, password, std::string(VELMO_TEST_PKI_DIR) + "/ca.pem"},
                             &why)) {
            ADD_FAILURE() << why;
            return false;
        }
        return Until("ready");
    }
    bool Chat(const std::string& to, const std::string& text) { return m_process.WriteLine("chat " + to + " " + text) && Until("ok"); }
    // Sends the message of `line` to `to` ("-": the last sender).
    bool Send(const std::string& to, const std::string& line)
    {
        return m_process.WriteLine("send " + to + " " + line) && Until("ok");
    }
    // Waits for an available presence of the bare JID `jid`; its full JID, which then is the last
    // sender, or empty when none came.
    std::string WaitFor(const std::string& jid)
    {
        std::string line;
        if (!m_process.WriteLine("waitfor " + jid) || !UntilLine("ok", line))
            return {};
        const std::string full = line.size() > 3 ? line.substr(3) : std::string();
        return full == "timeout" ? std::string() : full;
    }
    // Waits until the bare JID's last available presence carries the presence value `value` (a Velmo
    // client's priority: 2 online, 1 busy, 4 away); false when it did not within the peer's wait.
    bool WaitForPresence(const std::string& jid, int value)
    {
        std::string line;
        const std::string n = std::to_string(value);
        return m_process.WriteLine("waitpresence " + jid + " " + n) && UntilLine("ok", line) && line == "ok " + n;
    }
    // The next application message received: its sender's full JID and its line.
    bool Next(std::string& from, std::string& line)
    {
        if (m_received.empty() && !Until(""))
            return false;
        if (m_received.empty())
            return false;
        const std::string got = m_received.front();
        m_received.pop_front();
        const size_t space = got.find(' ');
        from = got.substr(0, space);
        line = got.substr(space + 1);
        return true;
    }
    void Quit()
    {
        if (m_process.WriteLine("quit"))
            Until("ok");
        m_process.Finish();
    }
    std::string Transcript() const { return m_process.Transcript(); }

private:
    // Reads until a line that starts with `start` (empty: until one application message), keeping the
    // application messages seen on the way.
    bool Until(const std::string& start)
    {
        std::string line;
        return UntilLine(start, line);
    }
    bool UntilLine(const std::string& start, std::string& line)
    {
        while (m_process.ReadLine(line)) {
            if (line.rfind("aimsg ", 0) == 0) {
                m_received.push_back(line.substr(6));
                if (start.empty())
                    return true;
            } else if (!start.empty() && line.rfind(start, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    PipeProcess m_process;
    std::deque<std::string> m_received;
};

} // namespace testsupport
