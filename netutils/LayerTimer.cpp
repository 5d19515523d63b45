#include "netutils/LayerTimer.h"

#include "netutils/NetUtils.h"
#include "runtime/Log.h"

namespace NETUtils {

CLayerTimer::~CLayerTimer()
{
    try {
        Cancel();
    } catch (...) {
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"CLayerTimer::~CLayerTimer() - the timer could not be cancelled");
    }
}

void CLayerTimer::Cancel()
{
    m_guard.Reset();
    if (m_marshaller)
        m_marshaller->Marshal(nullptr, nullptr, true);
}

void CLayerTimer::Arm(SYSUtils::ITaskProcessorSerial* processor, SYSUtils::ITaskProcessor::ITask* task, DWORD delay)
{
    Cancel();
    if (!m_marshaller) {
        SYSUtils::IClassFactoryEx* record = TaskMarshallerRecord();
        if (!record)
            SYSUtils::RaiseError(E_POINTER, &SYSUtils::IMarshaller::kIID);
        record->CreateObject(SYSUtils::IMarshaller::kIID, m_marshaller.OutVoid());
        if (!m_marshaller)
            SYSUtils::RaiseError(E_NOINTERFACE, &SYSUtils::IMarshaller::kIID);
    }
    m_marshaller->Marshal(processor, task, true);
    auto* factory = static_cast<SYSUtils::IThreadContainer::IFactory*>(ThreadContainerFactory());
    if (!factory)
        SYSUtils::RaiseError(E_POINTER, &SYSUtils::IThreadContainer::IFactory::kIID);
    ComPtr<SYSUtils::IThreadContainer> container;
    factory->GetThreadContainer(&container);
    container->ScheduleTimer(delay, m_marshaller->GetProxy(), &m_guard);
}

} // namespace NETUtils
