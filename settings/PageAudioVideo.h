// Settings page 1, "Audio & Video": the default video resolution and frame rate of calls, the
// automatic microphone adjustment, and the two playback devices (the speakers for call audio and the
// speakers for the program's sounds). It follows audio devices arriving and leaving while it is open
// and links to the audio and video check. GUI thread only.
#pragma once

#include "devices/DSDevice.h"
#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxEx.h"
#include "guiutils/ComboBoxExt.h"
#include "guiutils/StaticEx.h"
#include "model/BitmapCore.h"
#include "runtime/Observer.h"
#include "settings/SettingsPageBase.h"

class CPageAudioVideo : public CSettingsPageBase, public CObserver {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 8434, kIcon = 8414;
    static constexpr UINT IDC_RESOLUTION = 8435, IDC_RESOLUTION_HELP = 8436, IDC_FRAME_RATE = 8437,
                          IDC_FRAME_RATE_HELP = 8438, IDC_RESTORE = 8439, IDC_MIC_AUTO = 8440, IDC_MIC_HELP = 8441,
                          IDC_SPEAKERS = 8442, IDC_APP_SPEAKERS = 8443, IDC_CHECK_DEVICES = 8446;
    static constexpr UINT kRestoreImage = 8510, kInfoImage = 8445;
    static constexpr int kResolutionHelp = 72, kFrameRateHelp = 60, kMicHelp = 64;
    // The welcome centre opened on its audio and video check.
    static constexpr DWORD kCheckDevicesStep = 1;
    // The frame-rate entry that Restore selects (15 fps).
    static constexpr int kRestoreFrameRate = 2;

    CPageAudioVideo(CSettingsDlg* owner, std::u16string title);
    ~CPageAudioVideo() override;

    void UpdateModifiedFlag() override;
    void PageSaveChanges() override;
    void LoadSettings() override;
    void OnSignedIn() override {}
    void OnSignedOut() override {}
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    // Audio devices arrived or left: the list again and both speaker boxes refilled.
    void OnNotify(CEvtBase* event) override;
    // Fills both speaker boxes from the device list and selects the chosen devices (the system's
    // default entry for a device that is not there).
    void LoadAudioDevicesCombos();

    CComboBoxExt& ResolutionBox() { return m_cbResolution; }
    CComboBoxExt& FrameRateBox() { return m_cbFrameRate; }
    CComboBoxExt& SpeakersBox() { return m_cbSpeakers; }
    CComboBoxExt& AppSpeakersBox() { return m_cbAppSpeakers; }
    CCheckBoxCtrl& MicAutoBox() { return m_chkMicAuto; }
    CBtnEx& RestoreButton() { return m_btnRestore; }
    CLinkCtrlEx& CheckDevicesLink() { return m_lnkCheckDevices; }
    const GUID& SelectedSpeakers() const { return m_SelectedSpk; }
    const GUID& SelectedAppSpeakers() const { return m_SelectedAppSpk; }

protected:
    void OnLangChanged() override;

private:
    // The boxes' own entries, rebuilt in the current language, each keeping its selection.
    void FillVideoCombos();
    // A speaker box's pick: its chosen GUID becomes the picked device's.
    void OnSpeakersPicked();
    void OnAppSpeakersPicked();
    void OnRestore();
    LRESULT OnNotifyMsg(WPARAM, LPARAM lParam);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    // The device of a speaker box's selected entry; null for none.
    const DSDevice* PickedDevice(CComboBoxExt& box) const;

    CComboBoxExt m_cbResolution;
    CComboBoxExt m_cbFrameRate;
    CComboBoxExt m_cbSpeakers;
    CComboBoxExt m_cbAppSpeakers;
    CLinkCtrlEx m_lnkResolutionHelp;
    CLinkCtrlEx m_lnkFrameRateHelp;
    CLinkCtrlEx m_lnkMicHelp;
    CLinkCtrlEx m_lnkCheckDevices;
    CBtnEx m_btnRestore;
    CCheckBoxCtrl m_chkMicAuto;
    BitmapCore m_Info;

    const bool m_bFastCpu;
    DSDeviceList m_Devices;
    int m_nLoadedResolution = -1;
    int m_nLoadedFrameRate = -1;
    bool m_bLoadedMicAuto = false;
    GUID m_LoadedSpk = GUID_NULL, m_LoadedAppSpk = GUID_NULL;
    GUID m_SelectedSpk = GUID_NULL, m_SelectedAppSpk = GUID_NULL;
    // A chosen speaker differed from the stored one once: Save stores both. Never cleared.
    bool m_bSpeakersChanged = false;
    bool m_bAttached = false;
};
