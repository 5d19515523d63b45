// The XMPP traffic log of a connection: every element the XMPP layer sends or receives, as text, under
// the module tag "jtrf". The content of the SASL exchange (auth, challenge, response, success) is
// replaced by a mark, so that no credential or token reaches the log.
#pragma once

#include "netutils/LayerXmpp.h"
#include "netutils/NetUtils.h"

#include <string>

// The mark that stands for hidden SASL content.
inline constexpr char16_t kJabTrafficHidden[] = u"(hidden)";

// The log line of one element: "OUT " or "IN " and the element's text.
std::u16string FormatJabTraffic(NETUtils::IXmlElement* element, bool outgoing);

// Writes the log line of one element (when logging is on).
void LogJabTraffic(NETUtils::IXmlElement* element, bool outgoing);

class CJabTrafficLogger final : public NETUtils::CImplObj<NETUtils::ILayerXmpp::ILogger> {
public:
    void OnXmppLog(NETUtils::IXmlElement* element, bool outgoing, bool complete) override;
};
