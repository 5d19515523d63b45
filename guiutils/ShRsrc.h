// The shared skin pictures of the render engines and the windows: one process-wide holder of 72
// picture slots, each decoded on first use and then shared by every call window and render object.
// It lives while somebody holds it (CObjPtr) and goes with its last holder; a later Instance starts
// again with empty slots. Render threads and the GUI thread share it: a slot is loaded once under the
// ShRsrc lock, and a loaded slot is read without it.
#pragma once

#include "recording/stream/ShRsrcImage.h"
#include "runtime/CriticalSection.h"
#include "runtime/ObjPtr.h"

#include <array>
#include <atomic>

class ShRsrc final : public CAObject {
public:
    static constexpr int kSlotCount = 72;

    // A holder of the current instance, made when there is none.
    static CObjPtr<ShRsrc> Instance();
    // A holder of the current instance, empty when there is none; never makes one.
    static CObjPtr<ShRsrc> Get();
    // The ShRsrc lock: guards the current instance and the loading of every slot. Render objects
    // that fill their own slots (Slot) do it under this lock.
    static CriticalSection& Lock();

    ~ShRsrc() override;

    // The last release and Instance are kept apart: a release runs under the ShRsrc lock, and the
    // one that drops the last reference takes the instance out of use before it goes, so Instance
    // never hands out a reference to an instance being destroyed. (Holders use these through CObjPtr.)
    void ReleaseObj();

    // A slot by number (0 .. 71), for the render objects' own pictures.
    ShRsrcImage& Slot(int slot) { return m_Slots[static_cast<size_t>(slot)]; }

    // The lazy getters: the slot of a shared picture, loaded from its PNG on first use. Never null;
    // the slot stays empty when the picture cannot be loaded, and the next call tries again.
    // By PNG number, for the pictures of the shared table (null for another number).
    ShRsrcImage* GetPicture(UINT pngId);
    ShRsrcImage* GetDefaultUserPicture() { return GetPicture(17033); }

    // The slot a shared picture is kept in, -1 for a number outside the table.
    static int SlotOfPicture(UINT pngId);

private:
    ShRsrc() = default;
    ShRsrcImage* LoadSlot(int slot, UINT pngId);

    std::array<ShRsrcImage, kSlotCount> m_Slots{};
    // Set once a getter loaded the slot: the lock-free first test.
    std::array<std::atomic<bool>, kSlotCount> m_Loaded{};
};
