#include "im/JabberServerList.h"

#include "model/VCard.h"

ServerEntry ServerEntryList::RemoveHead()
{
    ServerEntry head = std::move(m_entries.front());
    m_entries.pop_front();
    return head;
}

void ParseXmppServerList(std::u16string_view text, ServerEntryList& out)
{
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(u';', pos);
        if (end == std::u16string_view::npos)
            end = text.size();
        const std::u16string entry = contact_text::ToLower(contact_text::Trim(text.substr(pos, end - pos)));
        pos = end + 1;
        const size_t colon = entry.find(u':');
        if (colon == std::u16string::npos)
            continue;
        const std::u16string host = entry.substr(0, colon);
        std::u16string_view ports = std::u16string_view(entry).substr(colon + 1);
        while (!ports.empty()) {
            const size_t comma = ports.find(u',');
            const std::u16string_view port = ports.substr(0, comma);
            if (!port.empty())
                out.AddTail({host, std::u16string(port)});
            if (comma == std::u16string_view::npos)
                break;
            ports.remove_prefix(comma + 1);
        }
    }
}

bool ServerAllowedInMode(const ServerEntry& entry, int32_t mode)
{
    const bool tlsPort = entry.port == u"5223" || entry.port == u"443";
    switch (mode) {
    case XMPP_MODE_DIRECT:
        return !tlsPort;
    case XMPP_MODE_TLS_PORTS:
        return tlsPort;
    case XMPP_MODE_ANY:
        return true;
    default:
        return false;
    }
}
