#include "vcall/CallRecords.h"

#include "platform/win/Format.h"
#include "vcall/VCUser.h"

#include <atomic>

namespace {
std::atomic<DWORD> g_userInfoSerial{0};
}

std::u16string CCallQuery::ToString() const
{
    return win::FormatW(u"%s;%s:%u:%u %s %s %s %s", m_ExternalAddress.c_str(), m_LocalAddress.c_str(),
                        static_cast<unsigned>(m_Port1), static_cast<unsigned>(m_Port2), m_Server.c_str(),
                        m_SessionId.c_str(), m_bConference ? u"to conference" : u"",
                        m_bApplet ? u"applet query" : u"");
}

std::u16string CCalleeInfo::ToString() const
{
    return win::FormatW(u"%s %s;%s:%d:%d", m_SenderId.c_str(), m_ExternalHost.c_str(), m_LocalHost.c_str(),
                        static_cast<int>(m_Port1), static_cast<int>(m_Port2));
}

CVCUserInfo::CVCUserInfo(CGUIUser* user)
    : nOrdinal(g_userInfoSerial.fetch_add(1, std::memory_order_relaxed)), pUser(user)
{
    if (user)
        strId = user->GetJid();
}

CEvt_SHARING_MODE_CHANGED::CEvt_SHARING_MODE_CHANGED(CVCUser* user, BYTE flags) : m_pUser(user), m_Flags(flags) {}
CEvt_SHARING_MODE_CHANGED::~CEvt_SHARING_MODE_CHANGED() = default;

CEvt_VIEWRENDER_MODE_CHANGED::CEvt_VIEWRENDER_MODE_CHANGED(CVCUser* user, BYTE mode) : m_pUser(user), m_Mode(mode) {}
CEvt_VIEWRENDER_MODE_CHANGED::~CEvt_VIEWRENDER_MODE_CHANGED() = default;

CEvt_CLIENT_UP::CEvt_CLIENT_UP(CVCUser* user) : m_pUser(user) {}
CEvt_CLIENT_UP::~CEvt_CLIENT_UP() = default;

CEvt_VCMENU::CEvt_VCMENU(LONG action, CVCUser* user) : m_Action(action), m_pUser(user) {}
CEvt_VCMENU::~CEvt_VCMENU() = default;

CEvt_CLIENT_STATUS::CEvt_CLIENT_STATUS(CVCUser* user) : m_pUser(user) {}
CEvt_CLIENT_STATUS::~CEvt_CLIENT_STATUS() = default;
