#include "devices/MediaDeviceMgr.h"

#include "devices/DSGraph.h"
#include "platform/ui/WindowClass.h"
#include "platform/video/DeviceNotify.h"
#include "platform/video/DeviceRegistry.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#define MDM_SITE(level) LOG_SITE_NAMED("mdut", u"MediaDeviceMgr", level)

CMediaDeviceMgr* g_pMediaDeviceMgr = nullptr;

namespace {

constexpr WCHAR kPnpMonitorClass[] = u"PnpMonitor";

std::u16string Lower(std::u16string s)
{
    for (char16_t& c : s)
        c = win::WCharToLower(c);
    return s;
}

bool ContainsNoCase(const std::u16string& text, const char16_t* what)
{
    return Lower(text).find(what) != std::u16string::npos;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b)
{
    return win::WStrICmp(a.c_str(), b.c_str()) == 0;
}

// The formats of a camera's capture pin: its capabilities, or the types the pin offers.
std::u16string FormatsOf(IPin* pin)
{
    std::vector<CMediaType> types;
    if (ComQIPtr<IAMStreamConfig> config(pin); config) {
        int count = 0, size = 0;
        if (SUCCEEDED(config->GetNumberOfCapabilities(&count, &size)))
            for (int i = 0; i < count; ++i) {
                CMediaType mt;
                VIDEO_STREAM_CONFIG_CAPS caps;
                if (config->GetStreamCaps(i, &mt, &caps) == S_OK)
                    types.push_back(std::move(mt));
            }
    } else {
        pin->EnumMediaTypes(&types);
    }
    std::u16string out;
    for (const CMediaType& mt : types) {
        const auto v = mt.VideoInfo();
        if (!v)
            continue;
        if (!out.empty())
            out += u";";
        out += FormatLabel(v->bmiHeader);
    }
    return out;
}

} // namespace

// ---- the plug-and-play window --------------------------------------------------------------------

bool CPnpMonitorWnd::Create(CPnpMonitorNotify* sink)
{
    Destroy();
    win::ui::IGuiLoop* loop = win::ui::ProcessGuiLoop();
    if (!loop || !sink)
        return false;
    win::ui::WindowClass cls;
    cls.name = kPnpMonitorClass;
    cls.style = win::ui::kClassStyleDoubleClicks;
    cls.menuName = u"MainMenu";
    m_bClassRegistered = win::ui::RegisterWindowClass(cls);
    m_pLoop = loop;
    m_pSink = sink;
    m_hWnd = loop->CreateWakeTarget(kPnpMonitorClass, WM_DEVICECHANGE, [this] { Drain(); });
    if (!m_hWnd) {
        Destroy();
        return false;
    }
    m_hNotify = video::SubscribeDeviceChanges([this](const video::DeviceChange& c) {
        DEV_BROADCAST_DEVICEINTERFACE h;
        h.dbcc_classguid = c.deviceClass == video::DeviceClass::Video ? KSCATEGORY_VIDEO : KSCATEGORY_AUDIO;
        h.dbcc_name = c.name;
        {
            std::lock_guard lock(m_lock);
            m_pending.emplace_back(c.arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, std::move(h));
        }
        m_pLoop->PostWake(m_hWnd);
    });
    return true;
}

void CPnpMonitorWnd::Destroy()
{
    if (m_hNotify) {
        video::UnsubscribeDeviceChanges(m_hNotify); // no handler runs after this
        m_hNotify = 0;
    }
    if (m_hWnd && m_pLoop)
        m_pLoop->DestroyWakeTarget(m_hWnd);
    m_hWnd = 0;
    if (m_bClassRegistered)
        win::ui::UnregisterWindowClass(kPnpMonitorClass);
    m_bClassRegistered = false;
    m_pLoop = nullptr;
    m_pSink = nullptr;
    std::lock_guard lock(m_lock);
    m_pending.clear();
}

void CPnpMonitorWnd::Drain()
{
    for (;;) {
        std::pair<WPARAM, DEV_BROADCAST_DEVICEINTERFACE> change;
        {
            std::lock_guard lock(m_lock);
            if (m_pending.empty())
                return;
            change = std::move(m_pending.front());
            m_pending.pop_front();
        }
        OnDeviceChange(change.first, &change.second);
    }
}

void CPnpMonitorWnd::OnDeviceChange(WPARAM event, const DEV_BROADCAST_DEVICEINTERFACE* h)
{
    if (!m_pSink || !h || h->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return;
    const bool video = h->dbcc_classguid == KSCATEGORY_VIDEO;
    if (!video && h->dbcc_classguid != KSCATEGORY_AUDIO)
        return;
    if (event == DBT_DEVICEARRIVAL) {
        if (video)
            m_pSink->OnVideoDeviceArrival(h->dbcc_name);
        else
            m_pSink->OnAudioDeviceArrival(h->dbcc_name);
    } else if (event == DBT_DEVICEREMOVECOMPLETE) {
        if (video)
            m_pSink->OnVideoDeviceRemoval(h->dbcc_name);
        else
            m_pSink->OnAudioDeviceRemoval(h->dbcc_name);
    }
}

// ---- the manager ---------------------------------------------------------------------------------

CMediaDeviceMgr::CMediaDeviceMgr()
{
    m_wnd.Create(this);
    RefreshVideoDevices();
}

CMediaDeviceMgr::~CMediaDeviceMgr()
{
    m_wnd.Destroy();
    CriticalSectionLock guard(m_csLock);
    m_arrCameraExceptions.clear();
    m_listVideoDevices.clear();
}

void CMediaDeviceMgr::RefreshVideoDevices()
{
    CriticalSectionLock guard(m_csLock);
    m_listVideoDevices.clear();
    for (const video::VideoDeviceMoniker& d : video::EnumVideoInputDevices()) {
        const std::u16string& name = d.FriendlyName;
        if (ContainsNoCase(name, u"google camera adapter"))
            continue;
        const std::u16string path = d.DevicePath.empty() ? name : d.DevicePath;
        LogWrite(MDM_SITE(LOG_INFO), u"WebCam: %s", name.c_str());
        ComPtr<IBaseFilter> filter;
        if (!d.BindToObject || d.BindToObject(&filter) != S_OK || !filter)
            continue;
        ComPtr<IPin> pin;
        if (FAILED(video::FindFilterPin(filter.Get(), PINDIR_OUTPUT, 0, -1, &pin)) || !pin)
            continue;
        CVideoDeviceInfo info;
        info.strName = name;
        info.strDevicePath = path;
        info.bH264Camera = ContainsNoCase(name, u"quanta hdvc camera");
        info.bCameraException = IsCameraExceptionLocked(path);
        info.strFormats = FormatsOf(pin.Get());
        info.bHasPropertyPages = false;
        LogWrite(MDM_SITE(LOG_INFO), u"WebCam: %s Accepted!", name.c_str());
        m_listVideoDevices.push_front(std::move(info));
    }
}

bool CMediaDeviceMgr::GetFirstVideoDevice(CVideoDeviceInfo& out)
{
    CriticalSectionLock guard(m_csLock);
    if (m_listVideoDevices.empty())
        return false;
    out = m_listVideoDevices.front();
    return true;
}

bool CMediaDeviceMgr::FindVideoDevice(const std::u16string& path, CVideoDeviceInfo& out)
{
    CriticalSectionLock guard(m_csLock);
    if (path.empty())
        return GetFirstVideoDevice(out);
    for (const CVideoDeviceInfo& d : m_listVideoDevices)
        if (EqualNoCase(d.strDevicePath, path)) {
            out = d;
            return true;
        }
    return false;
}

std::vector<CVideoDeviceInfo> CMediaDeviceMgr::GetVideoDevices()
{
    CriticalSectionLock guard(m_csLock);
    return {m_listVideoDevices.begin(), m_listVideoDevices.end()};
}

size_t CMediaDeviceMgr::GetVideoDeviceCount()
{
    CriticalSectionLock guard(m_csLock);
    return m_listVideoDevices.size();
}

bool CMediaDeviceMgr::ShowVideoDeviceProperties(const std::u16string&, HWND) { return false; }

void CMediaDeviceMgr::SetCameraExceptions(const std::vector<std::u16string>& ids)
{
    CriticalSectionLock guard(m_csLock);
    m_arrCameraExceptions = ids;
    for (CVideoDeviceInfo& d : m_listVideoDevices)
        d.bCameraException = IsCameraExceptionLocked(d.strDevicePath);
}

bool CMediaDeviceMgr::IsCameraException(const std::u16string& path)
{
    CriticalSectionLock guard(m_csLock);
    return IsCameraExceptionLocked(path);
}

bool CMediaDeviceMgr::IsCameraExceptionLocked(const std::u16string& path)
{
    std::u16string id;
    if (!GetDeviceIdFromPath(path, id))
        return false;
    for (const std::u16string& e : m_arrCameraExceptions)
        if (EqualNoCase(e, id))
            return true;
    return false;
}

bool CMediaDeviceMgr::GetDeviceIdFromPath(const std::u16string& path, std::u16string& id)
{
    const size_t first = path.find(u'#');
    if (first == std::u16string::npos)
        return false;
    const size_t second = path.find(u'#', first + 1);
    if (second == std::u16string::npos)
        return false;
    id = path.substr(first + 1, second - first - 1);
    return true;
}

std::u16string CMediaDeviceMgr::GetDeviceInstancePath(const std::u16string& path)
{
    const size_t last = path.rfind(u'#');
    return last == std::u16string::npos ? path : path.substr(0, last);
}

const CVideoDeviceInfo* CMediaDeviceMgr::FindByInstance(const std::u16string& name)
{
    const std::u16string instance = GetDeviceInstancePath(name);
    for (const CVideoDeviceInfo& d : m_listVideoDevices)
        if (EqualNoCase(GetDeviceInstancePath(d.strDevicePath), instance))
            return &d;
    return nullptr;
}

void CMediaDeviceMgr::OnAudioDeviceArrival(const std::u16string& name)
{
    LogWrite(MDM_SITE(LOG_INFO), u"PNP: add audio device [%s]", name.c_str());
    Notify(new CEvtPnpAddAudioDev(name));
}

void CMediaDeviceMgr::OnAudioDeviceRemoval(const std::u16string& name)
{
    LogWrite(MDM_SITE(LOG_INFO), u"PNP: remove audio device [%s]", name.c_str());
    Notify(new CEvtPnpDelAudioDev(name));
}

void CMediaDeviceMgr::OnVideoDeviceArrival(const std::u16string& name)
{
    CriticalSectionLock guard(m_csLock);
    RefreshVideoDevices();
    const CVideoDeviceInfo* d = FindByInstance(name);
    const std::u16string path = d ? d->strDevicePath : std::u16string();
    LogWrite(MDM_SITE(LOG_INFO), u"PNP: add video device [%s]", path.c_str());
    if (d)
        Notify(new CEvtPnpAddVideoDev(path));
}

void CMediaDeviceMgr::OnVideoDeviceRemoval(const std::u16string& name)
{
    CriticalSectionLock guard(m_csLock);
    const CVideoDeviceInfo* d = FindByInstance(name);
    const bool matched = d != nullptr;
    const std::u16string path = d ? d->strDevicePath : std::u16string();
    RefreshVideoDevices();
    LogWrite(MDM_SITE(LOG_INFO), u"PNP: remove video device [%s]", path.c_str());
    if (matched)
        Notify(new CEvtPnpDelVideoDev(path));
}

bool CreateMediaDeviceMgr()
{
    if (!g_pMediaDeviceMgr)
        g_pMediaDeviceMgr = new CMediaDeviceMgr();
    return g_pMediaDeviceMgr != nullptr;
}

void DestroyMediaDeviceMgr()
{
    delete g_pMediaDeviceMgr;
    g_pMediaDeviceMgr = nullptr;
}
