// Small controls of the video-message window: the thin progress bar under the video, the strip that
// shows one problem message with its icon and help link, and the picture shown in place of video (a
// contact's picture or a default person, a microphone icon and an optional caption plate). They draw
// everything in WM_ERASEBKGND. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "model/BitmapCore.h"
#include "model/GUIUser.h"
#include "platform/ui/Trackbar.h"
#include "platform/ui/Window.h"
#include "runtime/ObjPtr.h"
#include "runtime/Observer.h"

#include <string>

// The strip's close button asks its parent to close it (wParam 0, lParam 0).
inline constexpr UINT WM_ERRORMSG_CLOSE = 4186;
inline constexpr UINT IDC_ERRORMSG_CLOSE = 5132;

// Pictures of the controls.
inline constexpr UINT kErrorCameraIcon = 5686;
inline constexpr UINT kErrorMicrophoneIcon = 5687;
inline constexpr UINT kErrorWarningIcon = 2019;
inline constexpr UINT kErrorBackTile = 5707;
inline constexpr UINT kErrorCloseStrip = 5125;
inline constexpr UINT kAudioOnlyMicrophone = 5128;
inline constexpr UINT kAudioOnlyDefaultPicture = 5689;
inline constexpr UINT kAudioOnlyCaptionPlate = 5135;

// MulDiv: a * b / c rounded to the nearest integer (halves away from zero); -1 when c is 0.
int MulDivRound(int a, int b, int c);

// The progress bar: a trackbar without thumb, 4 pixels high, drawn as a dark channel with the
// progress in the mode's colours.
class CVMSlider : public win::ui::Trackbar {
public:
    enum { kIdle = 0, kPlaying = 1, kRecording = 2 };
    CVMSlider();

    // 0 idle, 1 playing, 2 recording: the progress colours; the window repaints after a change.
    int Mode = kIdle;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
};

// The problem strip: one message at a time, its icon, the text as a link to the help topic of its
// code, and a close button.
class CErrorMsg : public win::ui::Window {
public:
    enum IconKinds { kCameraIcon = 0, kMicrophoneIcon = 1, kNoIcon = 2, kWarningIcon = 3 };
    CErrorMsg();
    ~CErrorMsg() override;

    // A hidden child of `parent` at `rect`; FALSE when its creation failed.
    BOOL Create(const RECT& rect, win::ui::Window* parent, UINT id);
    // The message of `code` (its text translated and its icon; an unknown code keeps the text and shows
    // the camera icon); the code is kept as the help topic; the strip is shown.
    void ShowMessage(int code);
    int GetCode() const { return m_nCode; }
    void SetCode(int code) { m_nCode = code; }
    // The area whose click opens the help topic (client coordinates).
    RECT HotRect() const;
    CBtnEx& CloseButton() { return m_Close; }

    int IconKind = kCameraIcon;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnSize(UINT kind, int cx, int cy);
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonUp(UINT flags, POINT pt);
    void OnClose();

private:
    BitmapCore m_Camera;
    BitmapCore m_Microphone;
    BitmapCore m_Warning;
    BitmapCore m_Tile;
    HBITMAP m_hTilePattern = nullptr;
    CBtnEx m_Close;
    int m_nCode = 0;
};

// The picture in place of video: a contact's picture (or the default person) fitted into a black
// field, the microphone icon and, with a caption, the caption on its plate. It follows the shown
// contact's picture changes.
class CPicAudioOnly : public win::ui::Window, public CObserver {
public:
    CPicAudioOnly();
    ~CPicAudioOnly() override;

    // A child of `parent` at `rect`, hidden.
    BOOL Create(const RECT& rect, win::ui::Window* parent, UINT id);
    // Shows `contact` (not null): observed from now on, its cached picture loaded, repainted.
    void SetUser(CObjPtr<CGUIUser> contact);
    void SetCaption(const std::u16string& caption);
    // A picture change (USER_CHANGE_PHOTO) of the shown contact reloads its picture.
    void OnNotify(CEvtBase* event) override;
    // Where the picture of `size` is drawn in a client area of `client`.
    static RECT FitPicture(const RECT& client, SIZE size);

    const CGUIUser* GetUser() const { return m_pUser.Get(); }

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();

private:
    void LoadPicture();

    BitmapCore m_Microphone;
    BitmapCore m_Default;
    BitmapCore m_Plate;
    BitmapCore m_Picture;
    std::u16string m_strCaption;
    CObjPtr<CGUIUser> m_pUser;
};
