#include "devices/VideoCapMgr.h"

#include "platform/win/Text.h"
#include "runtime/Log.h"

#define VCM_SITE(level) LOG_SITE_NAMED("mdut", u"VideoCapMgr", level)

CVideoCapMgr::CVideoCapMgr() : m_pDeviceMgr(g_pMediaDeviceMgr)
{
    if (m_pDeviceMgr)
        m_pDeviceMgr->Attach(this);
}

CVideoCapMgr::~CVideoCapMgr()
{
    if (m_pDeviceMgr)
        m_pDeviceMgr->Detach(this);
    DetachAll();
    Close(); // the worker ends while the observer side is still whole
}

int CVideoCapMgr::Open(CVideoCapParams& params)
{
    CMediaDeviceMgr* mgr = m_pDeviceMgr;
    if (!mgr || mgr->GetVideoDeviceCount() == 0) {
        Close();
        return kNoCamera;
    }
    CVideoDeviceInfo device;
    if (!mgr->FindVideoDevice(params.devicePath, device)) {
        if (!mgr->GetFirstVideoDevice(device)) { // the last camera went in between
            Close();
            return kNoCamera;
        }
        params.devicePath = device.strDevicePath;
    } else if (params.devicePath.empty()) {
        params.devicePath = device.strDevicePath; // the first camera, found by the empty path
    }
    {
        CriticalSectionLock g(m_csLock);
        m_device = device;
    }
    return CDS_VideoCapMgr::Open(params);
}

void CVideoCapMgr::GetCurrentDevice(CVideoDeviceInfo& out)
{
    CriticalSectionLock g(m_csLock);
    out = m_device;
}

void CVideoCapMgr::OnNotify(CEvtBase* event)
{
    auto* pnp = dynamic_cast<CEvtPnp*>(event);
    const WORD type = event ? event->GetType() : 0;
    if (pnp && (type == EID_ADD_VIDEO || type == EID_DEL_VIDEO)) {
        const std::u16string current = GetCurrentDevicePath();
        const bool same = win::WStrICmp(current.c_str(), pnp->strDevicePath.c_str()) == 0;
        if (type == EID_ADD_VIDEO) {
            LogWrite(VCM_SITE(LOG_INFO), u"OnNotify EID_ADD_VIDEO");
            LogWrite(VCM_SITE(LOG_INFO), u"added: %s", pnp->strDevicePath.c_str());
            LogWrite(VCM_SITE(LOG_INFO), u"current: %s", current.c_str());
            if (same || current.empty()) {
                if (m_pNotify)
                    m_pNotify->OnVideoDeviceCreated(5);
                LogWrite(VCM_SITE(LOG_INFO), u"Reload video device: %s", current.c_str());
            }
        } else {
            LogWrite(VCM_SITE(LOG_INFO), u"OnNotify EID_DEL_VIDEO");
            LogWrite(VCM_SITE(LOG_INFO), u"removed: %s", pnp->strDevicePath.c_str());
            LogWrite(VCM_SITE(LOG_INFO), u"current: %s", current.c_str());
            if (same) {
                if (m_pNotify)
                    m_pNotify->OnVideoDeviceCreated(4);
                LogWrite(VCM_SITE(LOG_INFO), u"Stop and Destroy video device: %s", current.c_str());
                Close();
            }
        }
    }
    CObserver::OnNotify(event);
}

namespace {
CObjPtr<ICameraCapture> MakeVideoCapMgr() { return CObjPtr<ICameraCapture>(new CVideoCapMgr()); }
} // namespace

void RegisterVideoCapMgrMaker() { SetCameraCaptureMaker(&MakeVideoCapMgr); }
