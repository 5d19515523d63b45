// The machine's network adapters with their hardware addresses, as texts for the web service
// ("macaddress") and the usage and billing reports.
#pragma once

#include "platform/net/HardwareAdapters.h"
#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

// One adapter as text.
struct NetAdapterText {
    std::u16string macAddress;  // upper-case hexadecimal digit pairs separated by single blanks
    std::u16string adapterName; // the interface name
    std::u16string description; // the interface name too: Linux keeps no separate description
};

// The adapters as read when the list is made: every non-loopback interface with a hardware address,
// in interface-index order.
class CNetAdapterList {
public:
    CNetAdapterList();
    ~CNetAdapterList();
    CNetAdapterList(const CNetAdapterList&) = delete;
    CNetAdapterList& operator=(const CNetAdapterList&) = delete;

    int GetCount() const { return m_nCount; }
    // Fills `texts[0 .. count-1]` and answers 0; -1 when there is no adapter (the array is not touched).
    int GetAdapterTexts(NetAdapterText* texts) const;

private:
    int m_nCount = 0;
    std::vector<netif::HardwareAdapter> m_adapters;
};
