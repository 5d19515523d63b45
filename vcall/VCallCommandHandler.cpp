#include "vcall/VCallCommandHandler.h"

#include "runtime/Log.h"

VCallCommandHandler::VCallCommandHandler(CVideoCallMgr* mgr)
{
    m_Handlers.reserve(16);
    m_Handlers.push_back(std::make_shared<IdleCallHandler>(mgr, this));
    m_Handlers.push_back(std::make_shared<CallerOneOnOneHandler>(mgr, this));
    m_Handlers.push_back(std::make_shared<CalleeOneOnOneHandler>(mgr, this));
    m_Handlers.push_back(std::make_shared<CallerToConferenceHandler>(mgr, this));
    m_Handlers.push_back(std::make_shared<CalleeConferenceHandler>(mgr, this));
    m_Handlers.push_back(std::make_shared<InCallOneOnOneHandler>(mgr, this));
    m_Handlers.push_back(std::make_shared<InCallConferenceHandler>(mgr, this));
    m_Handlers.push_back(std::make_shared<CallerToPhoneHandler>(mgr, this));
    m_Handlers.push_back(std::make_shared<CalleeAlienHandler>(mgr, this));
    m_Handlers.push_back(std::make_shared<CallerToRoomHandler>(mgr, this));
    m_pCurrent = m_Handlers[0];
    m_CurrentIndex = 0;
}

void VCallCommandHandler::ReplaceHandler(int index, std::shared_ptr<BaseHandler> handler)
{
    auto& slot = m_Handlers.at(static_cast<size_t>(index));
    if (m_pCurrent == slot)
        m_pCurrent = handler;
    slot = std::move(handler);
}

int VCallCommandHandler::SwitchTo(int index)
{
    m_CurrentIndex = index;
    m_pCurrent = m_Handlers.at(static_cast<size_t>(index));
    LogWrite(LOG_SITE_NAMED("velm", u"VCallCommandHandler.cpp", LOG_INFO),
             u"VCALL CommandHandler: Switching to %s state", m_pCurrent->GetName().c_str());
    return 0;
}
