// The process-wide registry of webcams and the watcher of device arrival and removal: the list of
// cameras the filter graph can open (newest enumerated first), look-ups by device path, the cameras
// the service names as exceptions, and the plug-and-play window that turns device changes into the
// four observer events below.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/ui/GuiLoop.h"
#include "platform/win/WinTypes.h"
#include "runtime/CriticalSection.h"
#include "runtime/Observer.h"

#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <vector>

// One webcam; a value record.
struct CVideoDeviceInfo {
    std::u16string strName;        // the friendly name
    std::u16string strDevicePath;  // the device path; the friendly name for a device without one
    std::u16string strDisplayName; // empty: the graph layer names no monikers
    bool bH264Camera = false;      // the friendly name contains "quanta hdvc camera" (any case)
    bool bHasPropertyPages = false;
    bool bCameraException = false; // its device id is on the exception list
    std::u16string strFormats;     // the capture formats, "YUY2  16 bits 640 X 480;..."
};

// Device-change events (6001-6004), each carrying a device path or interface name.
class CEvtPnp : public CEvtBase {
public:
    explicit CEvtPnp(std::u16string path) : strDevicePath(std::move(path)) {}
    std::u16string strDevicePath;
};

enum : WORD {
    EID_ADD_AUDIO = EvtId::CEvtPnpAddAudioDev,
    EID_DEL_AUDIO = EvtId::CEvtPnpDelAudioDev,
    EID_ADD_VIDEO = EvtId::CEvtPnpAddVideoDev,
    EID_DEL_VIDEO = EvtId::CEvtPnpDelVideoDev,
};

template <WORD Id>
class CEvtPnpTyped final : public CEvtPnp {
public:
    using CEvtPnp::CEvtPnp;
    WORD GetType() const override { return Id; }
};
using CEvtPnpAddAudioDev = CEvtPnpTyped<EID_ADD_AUDIO>;
using CEvtPnpDelAudioDev = CEvtPnpTyped<EID_DEL_AUDIO>;
using CEvtPnpAddVideoDev = CEvtPnpTyped<EID_ADD_VIDEO>;
using CEvtPnpDelVideoDev = CEvtPnpTyped<EID_DEL_VIDEO>;

// The sink of the plug-and-play window; each takes the interface name of the change.
class CPnpMonitorNotify {
public:
    virtual ~CPnpMonitorNotify() = default;
    virtual void OnAudioDeviceArrival(const std::u16string& name) = 0;
    virtual void OnVideoDeviceArrival(const std::u16string& name) = 0;
    virtual void OnAudioDeviceRemoval(const std::u16string& name) = 0;
    virtual void OnVideoDeviceRemoval(const std::u16string& name) = 0;
};

inline constexpr UINT WM_DEVICECHANGE = 0x0219;
inline constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
inline constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;
inline constexpr GUID KSCATEGORY_AUDIO = MakeGuid("6994AD04-93EF-11D0-A3CC-00A0C9223196");
inline constexpr GUID KSCATEGORY_VIDEO = MakeGuid("6994AD05-93EF-11D0-A3CC-00A0C9223196");

// A device-interface change as the window receives it.
struct DEV_BROADCAST_DEVICEINTERFACE {
    DWORD dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    GUID dbcc_classguid = GUID_NULL;
    std::u16string dbcc_name;
};

// The hidden window "PnpMonitor" of the GUI thread. Device changes seen on other threads (the udev
// monitor, the device registry) queue here and reach the sink on the window's thread.
class CPnpMonitorWnd {
public:
    CPnpMonitorWnd() = default;
    ~CPnpMonitorWnd() { Destroy(); }
    CPnpMonitorWnd(const CPnpMonitorWnd&) = delete;
    CPnpMonitorWnd& operator=(const CPnpMonitorWnd&) = delete;

    // GUI thread. False when there is no GUI loop or the class or window cannot be made: then no
    // changes are reported.
    bool Create(CPnpMonitorNotify* sink);
    void Destroy();
    bool IsCreated() const { return m_hWnd != 0; }
    // Routes one change to the sink; other events and device types are ignored.
    void OnDeviceChange(WPARAM event, const DEV_BROADCAST_DEVICEINTERFACE* header);

private:
    void Drain();

    win::ui::WakeId m_hWnd = 0;
    win::ui::IGuiLoop* m_pLoop = nullptr;
    CPnpMonitorNotify* m_pSink = nullptr;
    int m_hNotify = 0; // the device-change subscription (audio and video together)
    bool m_bClassRegistered = false;
    std::mutex m_lock; // guards m_pending
    std::deque<std::pair<WPARAM, DEV_BROADCAST_DEVICEINTERFACE>> m_pending;
};

class CMediaDeviceMgr : public CSubject, public CPnpMonitorNotify {
public:
    CMediaDeviceMgr();
    ~CMediaDeviceMgr() override;

    void RefreshVideoDevices();
    bool GetFirstVideoDevice(CVideoDeviceInfo& out);
    // Empty path: the first device. Paths compare without regard to case.
    bool FindVideoDevice(const std::u16string& path, CVideoDeviceInfo& out);
    // The webcams from the head of the list.
    std::vector<CVideoDeviceInfo> GetVideoDevices();
    size_t GetVideoDeviceCount();
    // No camera offers property pages here: always false.
    bool ShowVideoDeviceProperties(const std::u16string& path, HWND owner);

    void SetCameraExceptions(const std::vector<std::u16string>& ids);
    bool IsCameraException(const std::u16string& path);
    static bool GetDeviceIdFromPath(const std::u16string& path, std::u16string& id);
    static std::u16string GetDeviceInstancePath(const std::u16string& path);

    void OnAudioDeviceArrival(const std::u16string& name) override;
    void OnVideoDeviceArrival(const std::u16string& name) override;
    void OnAudioDeviceRemoval(const std::u16string& name) override;
    void OnVideoDeviceRemoval(const std::u16string& name) override;

    bool IsWatching() const { return m_wnd.IsCreated(); }

private:
    bool IsCameraExceptionLocked(const std::u16string& path);
    // The first record from the head whose instance path equals the name's (any case).
    const CVideoDeviceInfo* FindByInstance(const std::u16string& name);

    std::list<CVideoDeviceInfo> m_listVideoDevices;
    std::vector<std::u16string> m_arrCameraExceptions;
    CPnpMonitorWnd m_wnd;
    CriticalSection m_csLock; // guards the two lists; re-entrant
};

// The process's manager (null before CreateMediaDeviceMgr and after DestroyMediaDeviceMgr).
extern CMediaDeviceMgr* g_pMediaDeviceMgr;
// GUI thread, start-up: makes the manager; true when it was made.
bool CreateMediaDeviceMgr();
// GUI thread, shut-down.
void DestroyMediaDeviceMgr();
