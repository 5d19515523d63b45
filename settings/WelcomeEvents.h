// The events of the welcome center and its check wizard that only the main window answers: the photo
// the user chose for the own display picture, and the camera-in-use bit the welcome center holds while
// it is open.
#pragma once

#include "model/BitmapCore.h"
#include "runtime/Observer.h"

// The chosen photo. The event takes the caller's picture over (the caller's is left empty) and frees
// whatever picture it holds when it goes; an observer may swap another picture in.
class CEvWelcome_SetSelfPicture final : public CEvtOfType<EvtId::CEvWelcome_SetSelfPicture> {
public:
    explicit CEvWelcome_SetSelfPicture(BitmapCore& picture) : m_Picture(std::move(picture)) {}
    BitmapCore m_Picture;
};

// Set (remove 0) or clear a bit of the main window's camera-in-use mask.
class CEvWelcome_SetCameraInUse final : public CEvtOfType<EvtId::CEvWelcome_SetCameraInUse> {
public:
    CEvWelcome_SetCameraInUse(int state, int remove) : m_nState(state), m_nRemove(remove) {}
    const int m_nState;
    const int m_nRemove;
};
