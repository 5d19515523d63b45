#include "model/NetAdapterList.h"

#include "platform/win/Text.h"

#include <cstdio>

CNetAdapterList::CNetAdapterList()
{
    try {
        if (netif::ListHardwareAdapters(m_adapters))
            m_nCount = static_cast<int>(m_adapters.size());
        else
            m_adapters.clear();
    } catch (...) {
        m_adapters.clear();
        m_nCount = 0;
    }
}

CNetAdapterList::~CNetAdapterList() { m_nCount = 0; }

int CNetAdapterList::GetAdapterTexts(NetAdapterText* texts) const
{
    if (m_nCount == 0 || !texts)
        return -1;
    for (int i = 0; i < m_nCount; ++i) {
        const netif::HardwareAdapter& adapter = m_adapters[static_cast<size_t>(i)];
        NetAdapterText& text = texts[i];
        text.adapterName = win::Utf8ToUtf16(adapter.name);
        text.description = text.adapterName;
        std::string mac;
        for (uint8_t byte : adapter.address) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02X ", byte);
            mac += pair;
        }
        while (!mac.empty() && mac.back() == ' ')
            mac.pop_back();
        text.macAddress = win::Utf8ToUtf16(mac);
    }
    return 0;
}
