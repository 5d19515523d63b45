// The 36-pixel bar along the bottom of the recorded-call player: Play and Pause, the position slider
// with the elapsed and total time, Mute and Unmute, the volume slider and the Device button whose menu
// chooses the speakers. It tells its parent what the user did with WM_PLAYER_CONTROL and shows the
// position, the volume and the end as the player tells it. GUI thread only.
#pragma once

#include "devices/DSDevice.h"
#include "guiutils/BtnEx.h"
#include "guiutils/SliderEx.h"
#include "model/BitmapCore.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>

// From the bar to its parent: wParam a PlayerControl code, lParam its value.
inline constexpr UINT WM_PLAYER_CONTROL = 1124;

enum PlayerControl : int {
    kPlayerPlay = 1,
    kPlayerPause = 2,
    kPlayerSeek = 3,         // lParam the position in ms
    kPlayerVolume = 4,       // lParam 0..100
    kPlayerMute = 5,         // lParam 1 mute, 0 unmute
    kPlayerDeviceChanged = 6,
};

// Controls of the bar.
enum PlayerControllerIds : UINT {
    IDC_PLAYER_PLAY = 1004,
    IDC_PLAYER_POSITION = 1006,
    IDC_PLAYER_MUTE = 1007,
    IDC_PLAYER_DEVICE = 1008,
    IDC_PLAYER_VOLUME = 1009,
    IDC_PLAYER_PAUSE = 1010,
    IDC_PLAYER_UNMUTE = 1017,
};

class CPlayerControllerDlg : public win::ui::Dialog {
public:
    static constexpr UINT IDD = 1005;
    static constexpr int kHeight = 36;
    // The position slider's range before a file is loaded.
    static constexpr int kDefaultRange = 10000;

    // `backend` null: the sound back end in use.
    explicit CPlayerControllerDlg(std::shared_ptr<audio::IBackend> backend = nullptr);
    ~CPlayerControllerDlg() override;

    // The bar as a child of `parent` over `rect` (the parent's client coordinates), shown.
    BOOL Create(win::ui::Window* parent, const RECT& rect);

    // The elapsed time; ignored while the user drags the position slider.
    void SetPosition(int ms);
    // Unmute in place of Mute when muted (else the reverse), and the volume slider at `percent`.
    void ShowVolume(int percent, bool muted);
    // Play shown, Pause hidden, the position at the end.
    void ShowEnded();
    void SetTexts();

    // "mm:ss/mm:ss" of a position and a duration, each rounded up to the next second.
    static std::u16string TimeText(int positionMs, int durationMs);

    // The device menu as it opens: the speakers, the stored one checked (the caller destroys it).
    win::ui::HMENU MakeDeviceMenu();
    const DSDeviceList& Devices() const { return m_Devices; }

    CBtnEx& Button(UINT id);
    CSliderEx& Position() { return m_Position; }
    CSliderEx& Volume() { return m_Volume; }
    bool IsDragging() const { return m_bDragging; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnCommandMsg(WPARAM wParam, LPARAM lParam);
    LRESULT OnHScroll(WPARAM wParam, LPARAM lParam);

private:
    void Send(int code, LPARAM value);
    void Place();
    void Hide(CBtnEx& button);
    void OnMute();
    void OnUnmute();
    void ChooseDevice(size_t index);

    std::shared_ptr<audio::IBackend> m_backend;
    BitmapCore m_Background;
    BitmapCore m_Separator;
    HBITMAP m_hPattern = nullptr; // the background tiled
    CBtnEx m_Play, m_Pause, m_Mute, m_Unmute, m_Device;
    CSliderEx m_Position;
    CSliderEx m_Volume;
    DSDeviceList m_Devices;
    bool m_bDragging = false;
};
