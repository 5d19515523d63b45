// The webcam picture window (module 31): the preview of the camera chosen in the settings, "Take
// picture" (the snapshot sound) keeps the next frame as the new display picture, shown beside the
// preview; Save hands it to the owner's save (the own display picture and an open profile editor) and
// closes, Cancel closes without a change. Its closing tells the main window, which gives the camera
// back. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/StaticCamera.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"

#include <functional>

class CChangeMyDisplayPicDlg : public CVelmoBaseDlg, public CSCamera_Notify {
public:
    static constexpr UINT IDD = 6322;
    static constexpr UINT IDC_CAMERA = 6324, IDC_TAKE = 6325, IDC_SAVE = 6323, IDC_CANCEL_PICTURE = 6330;
    static constexpr UINT kSnapshotSound = 36;
    // The buttons' strip: five cells of 75 x 22.
    static constexpr UINT kButtonStrip = 2017;
    static constexpr int kModule = 31;

    // `save` receives the taken picture when the user saves it.
    using SaveHandler = std::function<void(BitmapCore& picture)>;
    explicit CChangeMyDisplayPicDlg(SaveHandler save);
    ~CChangeMyDisplayPicDlg() override;

    // Whether the window was opened with no picture to start from (the main window's object).
    void SetStartsWithoutPicture(bool without) { m_bWithoutPicture = without; }
    bool StartsWithoutPicture() const { return m_bWithoutPicture; }

    // ---- CSCamera_Notify ----
    void OnState(int state) override;
    void OnPicture(Gdiplus::Bitmap* bitmap) override;

    CStaticCamera& Camera() { return m_Camera; }
    CBtnEx& TakeButton() { return m_btnTake; }
    CBtnEx& SaveButton() { return m_btnSave; }
    CBtnEx& CancelButton() { return m_btnCancel; }
    const BitmapCore& Picture() const { return m_Picture; }

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    void OnOK() override {}
    void OnCancel() override;
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    void OnTake();
    void OnSave();

private:
    // Take picture works while the camera runs; Save once a picture was taken.
    void UpdateButtons();

    SaveHandler m_save;
    CStaticCamera m_Camera;
    CBtnEx m_btnTake, m_btnSave, m_btnCancel;
    BitmapCore m_Picture;
    int m_nState = CStaticCamera::kLoading;
    bool m_bWithoutPicture = false;
};
