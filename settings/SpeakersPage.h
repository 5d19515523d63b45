// The wizard's speakers check: it plays a music clip on the chosen speakers and asks whether the user
// hears it; when not, a short troubleshooting list offers the output volume and other speakers, and a
// second try. Yes passes the check and makes the speakers the program's own ("AudioDevices"
// SpkDeviceNameDS); No on the second try, or a machine without sound output, fails it. Everything but
// its buttons, list and slider is painted. The music plays on the player's own worker; the rest runs
// on the GUI thread.
#pragma once

#include "devices/DSDevice.h"
#include "devices/WMixerManager.h"
#include "guiutils/AnimImage.h"
#include "guiutils/BtnEx.h"
#include "guiutils/ComboBoxExt.h"
#include "guiutils/PcmPlayer.h"
#include "guiutils/SliderEx.h"
#include "model/BitmapCore.h"
#include "runtime/SettingsReg.h"
#include "settings/CheckPage.h"

#include <string>
#include <vector>

inline constexpr UINT IDC_SPK_LIST = 13518, IDC_SPK_PLAY_MUSIC = 13519, IDC_SPK_STOP_MUSIC = 13522,
                      IDC_SPK_VOLUME = 13524, IDC_SPK_YES = 13526, IDC_SPK_NO = 13528;
// Posted by the page to itself when it is shown: the device check runs once the page is on screen.
inline constexpr UINT WM_INIT_SPEAKERS_PAGE = 4153;

class CSpeakersPage : public CCheckPage {
    DECLARE_MESSAGE_MAP()
public:
    // The music clip (a WAVE resource holding MP3) and the pictures.
    static constexpr UINT kMusic = 13562, kPlayMusicStrip = 13527, kStopMusicStrip = 13529, kYesNoStrip = 13578,
                          kAnimation = 13521, kSpeakerPicture = 13520, kFirstStep = 13531, kVolumeIcon = 13530,
                          kPassedPicture = 13523, kFailedPicture = 13534;
    static constexpr COLORREF kLinkColour = RGB(27, 89, 214);
    static constexpr UINT_PTR kAnimationTimer = 1;
    static constexpr UINT kAnimationMs = 200;

    explicit CSpeakersPage(CCheckAudioVideoDlg* wizard);
    ~CSpeakersPage() override;

    void Start() override;
    void Stop() override;
    void OnLangChanged() override;

    void Layout(const RECT& client);
    void InitSpeakersCombo();
    void CheckDevice();
    void UpdateState();
    void SaveSpeakers();
    void PlayMusic(bool play);
    void PlayOnDevice(const DSDevice& device);

    int GetState() const { return m_nState; }
    int GetLastSelection() const { return m_nLastSelection; }
    int GetNamedDeviceCount() const { return m_nNamedDevices; }
    bool SpeakersChosen() const { return m_bSpeakersChosen != 0; }
    const GUID& GetCurrentSpeakers() const { return m_CurrentSpeakers; }
    const std::vector<std::u16string>& GetDeviceNames() const { return m_DeviceNames; }
    const DSDeviceList& GetDeviceList() const { return m_Devices; }
    const RECT& GetChangeLinkRect() const { return m_rcChangeLink; }
    const RECT& GetSupportLinkRect() const { return m_rcSupportLink; }
    const RECT& GetPictureRect() const { return m_rcPicture; }
    const CAnimImage& GetAnimation() const { return m_Anim; }
    // The Play music caption's font size (11, or 10 when it is too wide).
    int GetPlayMusicFontHeight() const { return m_btnPlayMusic.m_nFontHeight; }
    // The pixel height of the second troubleshooting line as last painted.
    int GetSecondStepFontHeight() const { return m_nSecondStepFont; }

    CBtnEx& GetPlayMusicButton() { return m_btnPlayMusic; }
    CBtnEx& GetStopMusicButton() { return m_btnStopMusic; }
    CBtnEx& GetYesButton() { return m_btnYes; }
    CBtnEx& GetNoButton() { return m_btnNo; }
    CComboBoxExt& GetSpeakersList() { return m_List; }
    CSliderEx& GetVolumeSlider() { return m_Slider; }

protected:
    BOOL OnInitDialog() override;
    LRESULT OnEraseBkgnd(HDC dc);
    void OnTimer(UINT_PTR id);
    void OnLButtonUp(UINT flags, POINT pt);
    void OnMouseMove(UINT flags, POINT pt);
    LRESULT OnHScroll(WPARAM, LPARAM lParam);
    LRESULT OnInitPage(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    void OnPlayMusic();
    void OnStopMusic();
    void OnYes();
    void OnNo();
    void OnSelChangeSpeakers();

private:
    void InitButtons();
    void LoadImages();
    void InitSlider();
    void LoadTexts();
    void SetState(int state);
    void StopAnimation();
    void StartAnimation();
    void StopMusic();
    // The slider at the mixer's volume.
    void ShowMixerVolume();
    // Opens the change-device box and applies its choice.
    void OnChangeSpeakers();

    void DrawHeader(HDC dc, int width);
    void DrawPicture(HDC dc, int width);
    void DrawStateText(HDC dc, int width);
    void DrawTroubleshooting(HDC dc, int width);
    // A heading of 16 px bold centred in the client width at `y`; its left edge.
    int DrawHeading(HDC dc, int width, int y, const std::u16string& text);
    // The support link's text centred in `area` (word-wrapped); its measured, centred area becomes
    // the support link rect.
    void DrawSupportLink(HDC dc, int width, RECT area);

    CBtnEx m_btnPlayMusic;
    CBtnEx m_btnStopMusic;
    CBtnEx m_btnYes;
    CBtnEx m_btnNo;
    CComboBoxExt m_List;
    CSliderEx m_Slider;
    CAnimImage m_Anim;
    BitmapCore m_Speaker;
    BitmapCore m_Step[3];
    BitmapCore m_VolumeIcon;
    BitmapCore m_Passed;
    BitmapCore m_Failed;
    CSettingsReg::CAudioDevices m_AudioSettings{};
    GUID m_CurrentSpeakers = GUID_NULL;
    CWMixerMgrOut m_Mixer;
    DSDeviceList m_Devices;
    int m_nState = 1;
    int m_nLastSelection = -1;
    int m_nNamedDevices = 0;
    int m_bInitialised = 1;
    int m_bSpeakersChosen = 0;
    std::vector<std::u16string> m_DeviceNames;
    CDSoundPlayer m_Player;
    // The change-device box gets no subject: it draws no icon for the speakers.
    CSubject* m_pBoxSubject = nullptr;
    RECT m_rcPicture{};
    RECT m_rcChangeLink{};
    RECT m_rcSupportLink{};
    int m_nSecondStepFont = 11;
};
