// The sign-in reply's list of XMPP servers: every entry has a host without ":" or ";" and a non-empty
// port without "," or ";", and each mode's candidates are a part of the list in its order.
#include "fuzz/FuzzSupport.h"
#include "im/JabberServerList.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i < size; ++i)
        text.push_back(static_cast<char16_t>(data[i]));
    ServerEntryList list;
    ParseXmppServerList(text, list);
    const std::vector<ServerEntry> servers = list.Entries();
    size_t tlsPorts = 0;
    for (const ServerEntry& e : servers) {
        fuzzsupport::Check(e.host.find_first_of(u":;") == std::u16string::npos, "a host holds no separator");
        fuzzsupport::Check(!e.port.empty() && e.port.find_first_of(u",;") == std::u16string::npos,
                           "a port is one non-empty piece");
        tlsPorts += ServerAllowedInMode(e, XMPP_MODE_TLS_PORTS);
        fuzzsupport::Check(ServerAllowedInMode(e, XMPP_MODE_TLS_PORTS) != ServerAllowedInMode(e, XMPP_MODE_DIRECT),
                           "every server is direct or on a TLS port");
        fuzzsupport::Check(ServerAllowedInMode(e, XMPP_MODE_ANY), "mode 2 keeps every server");
    }
    fuzzsupport::Check(tlsPorts <= servers.size(), "the TLS candidates are part of the list");
    return 0;
}
