// The camera as its consumers see it: the capture parameters handed to a capture manager, the
// callbacks a capture manager makes, and the operations of the camera capture manager that the media
// manager calls. The capture manager implements ICameraCapture and registers a maker at start-up;
// without one, consumers see no camera.
#pragma once

#include "platform/win/BitmapInfo.h"
#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

#include <string>
#include <vector>

// What a consumer asks of the camera.
struct CVideoCapParams {
    // Branch bits: 1 preview, 4 capture (encode).
    static constexpr int kPreviewBranch = 1;
    static constexpr int kCaptureBranch = 4;

    std::u16string devicePath;
    int branches = 0;
    int ownerWindow = 0;
    int reserved = 0;
    std::u16string secondName;
    DWORD frameRate = 0;
    int callerFlag = 0;
    int width = 0;
    int height = 0;
    std::vector<DWORD> acceptedFormats; // FOURCC codes the consumer takes straight from the camera
    DWORD bitRate = 0;                  // kbit/s
    DWORD keyFrameInterval = 0;         // frames
    int encoderSpeed = 0;
    int codec = 0;
    bool allowResize = false;
    bool allowHardwareEncoder = true;
};

// The callbacks of a capture manager, on its own threads. Frame data is valid only during the call.
class CVideoCapMgrNotify {
public:
    virtual ~CVideoCapMgrNotify() = default;

    // After a load attempt: 0 built, 2 camera busy or graph would not run, 3 other failure, 4 the open
    // camera was unplugged, 5 it came back.
    virtual void OnVideoDeviceCreated(int code) {}
    virtual void OnVideoFormats(const BITMAPINFOHEADER* preview, const BITMAPINFOHEADER* encoded) {}
    virtual void OnCaptureFrame(int timeMs, bool keyFrame, const BYTE* data, int size) {}
    virtual void OnPreviewFrame(int timeMs, const BYTE* data, int size) {}
    virtual void OnReserved4(int) {}
    virtual void OnReserved5() {}
    // 1 running, 0 stopped, 3 new parameters could not be applied (graph unloaded).
    virtual void OnCaptureState(int state) {}
};

// The camera capture manager's operations that consumers call.
class ICameraCapture : public CAObject {
public:
    // Open result when the machine has no camera.
    static constexpr int kNoCamera = 1;

    // Starts loading the camera the parameters name (the first camera when none has that path) and
    // reports to `notify`; 0 when loading has begun, kNoCamera when there is no camera.
    virtual int Open(const CVideoCapParams& params, CVideoCapMgrNotify* notify) = 0;
    // The device path of the camera chosen by the last Open.
    virtual std::u16string GetCurrentDevicePath() = 0;
    // Starts the loaded graph (OnCaptureState 1 follows); 0 when nothing is loaded.
    virtual int Run() { return 0; }
    virtual void Stop() = 0;
    // New parameters for the loaded graph: a bit-rate change keeps it, other changes reload it in
    // the same run state. 1 when they were handed over, 0 when nothing is loaded.
    virtual int SetVideoCapParams(const CVideoCapParams&) { return 0; }
    // Ends the capture thread and unloads the graph; no callback follows its return.
    virtual void Close() = 0;
    virtual void SetEncodeBitRate(DWORD kbps) = 0;
    virtual void ForceKeyFrame() = 0;
    // The formats of the loaded graph; false when nothing is loaded.
    virtual bool GetEncodedFormat(BITMAPINFOHEADER& format) = 0;
    virtual bool GetPreviewFormat(BITMAPINFOHEADER& format) = 0;
};

// The maker of capture managers, registered by the camera layer; null when none is registered.
using CameraCaptureMaker = CObjPtr<ICameraCapture> (*)();
void SetCameraCaptureMaker(CameraCaptureMaker maker);
bool HasCameraCaptureMaker();
CObjPtr<ICameraCapture> MakeCameraCapture();
