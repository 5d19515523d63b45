// The records a recording starts from: the parameter block a creator fills and hands to the webcam and
// microphone recorder, with the two creators' rules (the microphone page and the video-message window),
// and the item record of which the video-message window keeps nine.
#pragma once

#include "platform/win/Rect.h"
#include "platform/win/WinTypes.h"

#include <string>

struct RecorderParams {
    // Flag bits: audio only (no video frames taken), video from the named camera, audio from the
    // microphone, and after the start the existing recording named by `file` opened.
    static constexpr DWORD kPictureOff = 1, kUseCamera = 2, kUseMicrophone = 4, kOpenFile = 8;
    // The longest recording when the creator gives none: one minute.
    static constexpr DWORD kDefaultTimeLimit = 60000;

    RecorderParams() = default;

    std::u16string cameraName;       // the camera the recorder opens, by name
    GUID captureDevice = GUID_NULL;  // the microphone
    GUID renderDevice = GUID_NULL;   // the speakers
    DWORD flags = 0;
    std::u16string file;             // the recorded message (FLV) opened when kOpenFile is set
    DWORD playFlag = 0;              // the creator's own value; the recorder does not read it
    DWORD timeLimit = kDefaultTimeLimit; // ms: a recording stops when its sound reaches this length
};

// The saved devices a creator copies into the block.
struct RecorderDevices {
    std::u16string cameraName;
    GUID microphone = GUID_NULL;
    GUID speakers = GUID_NULL;
};

// The microphone settings page's recording: microphone only (flags 5), value 0, at most 30 minutes.
inline RecorderParams MicPageRecorderParams(const RecorderDevices& devices)
{
    RecorderParams p;
    p.cameraName = devices.cameraName;
    p.captureDevice = devices.microphone;
    p.renderDevice = devices.speakers;
    p.flags = RecorderParams::kPictureOff | RecorderParams::kUseMicrophone;
    p.playFlag = 0;
    p.timeLimit = 1800000;
    return p;
}

// The video-message window's modes that open an existing recording: 1 a received message (its own
// file), 4 the window's kept file (played, not recorded: no camera or microphone).
inline constexpr int kVMsgModeMessage = 1;
inline constexpr int kVMsgModeKeptFile = 4;

// The video-message window's recording. Audio only from its saved setting; camera and microphone unless
// the mode plays its kept file; the existing recording opened, and the value 1, in modes 1 and 4; the
// length limit in seconds as the main window keeps it.
inline RecorderParams VMsgWndRecorderParams(const RecorderDevices& devices, bool audioOnly, int mode,
                                            const std::u16string& messageFile, const std::u16string& keptFile,
                                            DWORD limitSeconds)
{
    RecorderParams p;
    p.cameraName = devices.cameraName;
    p.captureDevice = devices.microphone;
    p.renderDevice = devices.speakers;
    const bool opens = mode == kVMsgModeMessage || mode == kVMsgModeKeptFile;
    p.flags = (audioOnly ? RecorderParams::kPictureOff : 0) |
              (mode != kVMsgModeKeptFile ? RecorderParams::kUseCamera | RecorderParams::kUseMicrophone : 0) |
              (opens ? RecorderParams::kOpenFile : 0);
    p.file = mode == kVMsgModeMessage ? messageFile : mode == kVMsgModeKeptFile ? keptFile : std::u16string();
    p.playFlag = opens ? 1 : 0;
    p.timeLimit = limitSeconds * 1000;
    return p;
}

// One item of the video-message window.
struct VMsgWndItem {
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t value3 = 1;
    std::u16string text;
    RECT rect{};
};
