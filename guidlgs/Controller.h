// The controller bar along the bottom of the video-message window: Stop, Record and Play in the
// middle; the camera on/off and camera menu, the microphone picture and menu, its volume and level
// on the left; the speaker mute, menu, volume and level on the right; the product logo. It tells its
// owner what the user did with WM_CONTROLLER_NOTIFY, builds the camera, microphone and speaker menus,
// and sets up the chosen microphone's and speaker's volumes. GUI thread only.
#pragma once

#include "devices/DSDevice.h"
#include "devices/WMixerManager.h"
#include "guiutils/BtnEx.h"
#include "guiutils/SliderEx.h"
#include "guiutils/SmallCtrls.h"
#include "model/BitmapCore.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

inline constexpr UINT WM_CONTROLLER_NOTIFY = 4178; // wParam a CN_ code, lParam its value
inline constexpr UINT WM_CONTROLLER_DEVICES = 4118; // the owner stored a new device, or one went

// Codes of WM_CONTROLLER_NOTIFY.
enum ControllerNotify : int {
    CN_PLAY = 1,
    CN_STOP = 2,
    CN_RECORD = 3,
    CN_MIC_VOLUME = 4,
    CN_SPEAKER_VOLUME = 5,
    CN_CAMERA = 8,
    CN_SPEAKERS = 9,
    CN_SELECT_CAMERA = 12,     // lParam: the chosen camera's device name (const std::u16string*)
    CN_SELECT_MICROPHONE = 13, // lParam: the chosen capture entry (const DSDevice*)
    CN_SELECT_SPEAKER = 14,    // lParam: the chosen render entry (const DSDevice*)
};

// Controls and commands of the bar.
enum ControllerIds : UINT {
    IDC_CTRL_PLAY = 5102,
    IDC_CTRL_RECORD = 5103,
    IDC_CTRL_STOP = 5104,
    IDC_CTRL_STOP_CAMERA = 9383,
    IDC_CTRL_START_CAMERA = 9384,
    IDC_CTRL_CAMERA_MENU = 9385,
    IDC_CTRL_MUTE_MIC = 9381,
    IDC_CTRL_UNMUTE_MIC = 9382,
    IDC_CTRL_MIC_MENU = 5684,
    IDC_CTRL_MUTE_SPEAKERS = 9379,
    IDC_CTRL_UNMUTE_SPEAKERS = 9380,
    IDC_CTRL_SPEAKER_MENU = 5685,
    IDC_CTRL_MIC_VOLUME = 2812,
    IDC_CTRL_SPEAKER_VOLUME = 2813,
    IDC_CTRL_METER = 65535,
    ID_CAMERA_SETTINGS = 5201,
    ID_CAMERA_FIRST = 5600,
    ID_MIC_FIRST = 5621,
    ID_SPEAKER_FIRST = 5642,
};
// Each menu's command range holds this many entries; later devices are left out of the menu.
inline constexpr size_t kControllerMenuEntries = 21;

// The menu of the speakers (or microphones) of `devices` after a refresh: one item per device in the
// list's order, at most kControllerMenuEntries, command ID_SPEAKER_FIRST (ID_MIC_FIRST) + index, the
// stored choice checked. A stored device that is no longer listed becomes the list's first entry (the
// system's default device, the all-zero GUID) and is saved. The caller destroys the menu.
win::ui::HMENU MakeAudioDeviceMenu(DSDeviceList& devices, bool microphone);
// Shows `menu` owner-drawn at the bottom-left corner of `anchor` (screen coordinates) and sends the
// chosen command to `owner` as WM_COMMAND; destroys the menu.
void TrackControllerMenu(win::ui::Window* owner, win::ui::HMENU menu, const RECT& anchor);

class CController : public win::ui::Window {
public:
    // A camera of the camera menu.
    struct CDevInfo {
        std::u16string DisplayName;
        std::u16string DeviceName; // empty for the default entry
        bool HasSettings = false;
    };

    // `devices` null: the sound back end in use.
    explicit CController(std::shared_ptr<audio::IBackend> backend = nullptr);
    ~CController() override;

    // Creates the bar as a child of `owner` over the rectangle; the owner gets the notifications.
    BOOL Create(int left, int top, int right, int bottom, win::ui::Window* owner);
    void UpdateTexts();
    void EnableCameraButtons(bool camera, bool menu);
    // The stored choices applied to the mixers and sliders (see WM_CONTROLLER_DEVICES).
    void ApplyAudioDevices();

    // The entry whose GUID is `id`, else the first; null for an empty list.
    static const DSDevice* FindAudioDevice(const std::vector<DSDevice>& list, const GUID& id);

    // The camera list as the menu shows it: the default entry first when there is a webcam.
    void BuildCameraList();
    const std::vector<CDevInfo>& CameraList() const { return m_Cameras; }
    // The menus as they open (the caller destroys them); the camera menu resolves and saves "Camera".
    win::ui::HMENU MakeCameraMenu();
    win::ui::HMENU MakeAudioDeviceMenu(bool microphone);
    DSDeviceList& SoundDevices() { return m_SoundDevices; }

    CBtnEx& Button(UINT id);
    CSliderEx& MicVolume() { return m_MicVolume; }
    CSliderEx& SpeakerVolume() { return m_SpeakerVolume; }
    CPeakMeter& MicLevel() { return m_MicLevel; }
    CPeakMeter& SpeakerLevel() { return m_SpeakerLevel; }
    bool SpeakersMuted() const { return m_bSpeakersMuted; }

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnCommandMsg(WPARAM wParam, LPARAM lParam);
    LRESULT OnHScroll(WPARAM wParam, LPARAM lParam);
    LRESULT OnDevices(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnSwallowKey(WPARAM key, LPARAM);

private:
    void Notify(int code, LPARAM value);
    void Unmute();
    void TrackMenu(win::ui::HMENU menu, UINT anchor);
    void ChooseCamera(size_t index);
    void ChooseAudioDevice(bool microphone, size_t index);
    void OpenCameraSettings();

    win::ui::Window* m_pOwner = nullptr;
    std::shared_ptr<audio::IBackend> m_backend;
    int m_nWidth = 0;
    int m_nHeight = 0;
    BitmapCore m_Centre;
    BitmapCore m_Tile;
    HBITMAP m_hTilePattern = nullptr;
    std::unique_ptr<BitmapCore> m_pLogo;
    BitmapCore m_LeftLogo;
    std::array<CBtnEx, 12> m_Buttons;
    CSliderEx m_MicVolume;
    CSliderEx m_SpeakerVolume;
    CPeakMeter m_MicLevel;
    CPeakMeter m_SpeakerLevel;
    CWMixerMgrIn m_MixerIn;
    CWMixerMgrOut m_MixerOut;
    bool m_bSpeakersMuted = false;
    std::vector<CDevInfo> m_Cameras;
    DSDeviceList m_SoundDevices;
};
