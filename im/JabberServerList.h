// The XMPP servers an own-service sign-in may try: host and port pairs from the sign-in reply's
// "xmppiplist" text, and the filter that keeps the ones the current connection mode allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

// One server candidate. The port stays text: it is compared as text and made a number only when the
// connect task is filled.
struct ServerEntry {
    std::u16string host;
    std::u16string port;
    bool operator==(const ServerEntry&) const = default;
};

// An ordered list of candidates, taken from the head.
class ServerEntryList {
public:
    void AddTail(ServerEntry entry) { m_entries.push_back(std::move(entry)); }
    // Removes the head and returns it; the list must not be empty.
    ServerEntry RemoveHead();
    void RemoveAll() { m_entries.clear(); }
    bool IsEmpty() const { return m_entries.empty(); }
    size_t GetCount() const { return m_entries.size(); }
    std::vector<ServerEntry> Entries() const { return {m_entries.begin(), m_entries.end()}; }

private:
    std::list<ServerEntry> m_entries;
};

// Connection modes of the main window.
enum : int32_t { XMPP_MODE_DIRECT = 0, XMPP_MODE_TLS_PORTS = 1, XMPP_MODE_ANY = 2 };

// Appends the servers of a list text to `out`: entries separated by ";" (empty ones skipped), each
// trimmed and lower-cased, "host:port[,port...]"; every non-empty port gives one server. A port keeps
// any blank written after a comma. An entry without ":" gives nothing.
void ParseXmppServerList(std::u16string_view text, ServerEntryList& out);

// Whether a configured server is a candidate in the connection mode: mode 0 ports other than "5223"
// and "443", mode 1 only those two, mode 2 every port, any other mode none.
bool ServerAllowedInMode(const ServerEntry& entry, int32_t mode);
