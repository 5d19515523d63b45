// The display-picture dialog as a camera preview's owner sees it, scripted: it records the states and
// pictures the preview reports, and takes a picture as the dialog does (the snapshot sound, then the
// preview's snapshot flag). Pictures are copied during the call, as the dialog copies what it keeps.
#pragma once

#include "guiutils/SndMan.h"
#include "guiutils/StaticCamera.h"
#include "model/SignedInUser.h"
#include "platform/ui/gdi/GdiPlus.h"

#include <QImage>

#include <string>
#include <vector>

namespace velmo_test {

class ScriptedCameraOwner : public CSCamera_Notify {
public:
    static constexpr UINT kSnapshotSound = 36;

    void OnState(int state) override { states.push_back(state); }
    void OnPicture(Gdiplus::Bitmap* bitmap) override
    {
        pictures.push_back(bitmap ? bitmap->Image().copy() : QImage());
    }

    // What the dialog does when the user takes a picture.
    void TakePicture(CStaticCamera& camera)
    {
        Snd::PlaySound(kSnapshotSound);
        camera.m_bSnapshotRequested = true;
    }

    int LastState() const { return states.empty() ? -1 : states.back(); }

    std::vector<int> states;
    std::vector<QImage> pictures;
};

// A signed-in user for its lifetime (snapshots are taken only while someone is signed in).
class ScopedSignedInUser : public ISignedInUserHost {
public:
    explicit ScopedSignedInUser(std::u16string name) : m_name(std::move(name)) { SetSignedInUserHost(this); }
    ~ScopedSignedInUser() { SetSignedInUserHost(nullptr); }
    std::u16string SignedInUserName() override { return m_name; }

private:
    std::u16string m_name;
};

} // namespace velmo_test
