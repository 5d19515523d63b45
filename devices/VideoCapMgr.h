// The webcam capture manager the program makes: the capture graph manager that chooses its camera
// from the media device manager's list before the graph opens, and follows the camera in use being
// unplugged (code 4, the graph closes) and cameras arriving (code 5, the owner opens again).
#pragma once

#include "devices/DS_VideoCapMgr.h"
#include "runtime/Observer.h"

class CVideoCapMgr : public CDS_VideoCapMgr, public CObserver {
public:
    // Watches the process's media device manager when there is one.
    CVideoCapMgr();
    ~CVideoCapMgr() override;

    // 1 when there is no webcam (nothing opens); else opens the camera of the path, or the first
    // listed one (whose path then goes into `params`), and returns 0.
    int Open(CVideoCapParams& params) override;
    using CDS_VideoCapMgr::Open;
    void GetCurrentDevice(CVideoDeviceInfo& out);
    void OnNotify(CEvtBase* event) override;

private:
    CMediaDeviceMgr* m_pDeviceMgr; // the manager watched (it outlives its observers)
};

// Makes the camera capture managers that consumers get through MakeCameraCapture.
void RegisterVideoCapMgrMaker();
