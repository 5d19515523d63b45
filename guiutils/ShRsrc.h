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
    // Named by their pictures (guiutils/res/SkinTable.tsv holds their sizes).
    ShRsrcImage* GetBarTileFrameLarge() { return GetPicture(10036); }
    ShRsrcImage* GetBarTileFrameSmall() { return GetPicture(10037); }
    ShRsrcImage* GetNumberTypeIcons() { return GetPicture(10038); }
    ShRsrcImage* GetCameraOffSmall() { return GetPicture(10039); }
    ShRsrcImage* GetMicOffSmall() { return GetPicture(10040); }
    ShRsrcImage* GetCameraOffLarge() { return GetPicture(10043); }
    ShRsrcImage* GetStatusBar() { return GetPicture(10044); }
    ShRsrcImage* GetMicOffLarge() { return GetPicture(10045); }
    ShRsrcImage* GetPhoneTileFrame() { return GetPicture(10047); }
    ShRsrcImage* GetPhonePanelNarrow() { return GetPicture(10048); }
    ShRsrcImage* GetPhonePanelWide() { return GetPicture(10049); }
    ShRsrcImage* GetPhonePanelWideHighlighted() { return GetPicture(10050); }
    ShRsrcImage* GetPhonePanelNarrowHighlighted() { return GetPicture(10051); }
    ShRsrcImage* GetDeskPhoneIcon() { return GetPicture(10052); }
    ShRsrcImage* GetHRBadgeSmall() { return GetPicture(10053); }
    ShRsrcImage* GetHDBadgeSmall() { return GetPicture(10054); }
    ShRsrcImage* GetNameBar() { return GetPicture(10055); }
    ShRsrcImage* GetMicOffMedium() { return GetPicture(10056); }
    ShRsrcImage* GetCameraOffMedium() { return GetPicture(10057); }
    ShRsrcImage* GetWarningSign() { return GetPicture(10058); }
    ShRsrcImage* GetHRBadgeMedium() { return GetPicture(10059); }
    ShRsrcImage* GetHDBadgeMedium() { return GetPicture(10060); }
    ShRsrcImage* GetOverlayPanel() { return GetPicture(10063); }
    ShRsrcImage* GetBarVideoFrameLarge() { return GetPicture(10073); }
    ShRsrcImage* GetBarVideoFrameSmall() { return GetPicture(10074); }
    ShRsrcImage* GetScreenIcon() { return GetPicture(10075); }
    ShRsrcImage* GetComputerPhoneIcon() { return GetPicture(10078); }
    ShRsrcImage* GetOverlayBar() { return GetPicture(10079); }
    ShRsrcImage* GetMicOffSmallest() { return GetPicture(10083); }
    ShRsrcImage* GetOverlayBarLarge() { return GetPicture(10085); }
    ShRsrcImage* GetDarkPanel() { return GetPicture(10086); }
    ShRsrcImage* GetWarningSignLarge() { return GetPicture(10089); }
    ShRsrcImage* GetHDBadgeLarge() { return GetPicture(10092); }
    ShRsrcImage* GetHRBadgeLarge() { return GetPicture(10093); }
    ShRsrcImage* GetHangUpIcon() { return GetPicture(10096); }
    ShRsrcImage* GetPauseSign() { return GetPicture(10098); }
    ShRsrcImage* GetSharingArrowSmall() { return GetPicture(10100); }
    ShRsrcImage* GetSharingArrowLarge() { return GetPicture(10101); }
    ShRsrcImage* GetSharingArrowMedium() { return GetPicture(10102); }
    ShRsrcImage* GetOverlayBarNarrow() { return GetPicture(10108); }
    ShRsrcImage* GetDefaultUserPicture() { return GetPicture(17033); }
    ShRsrcImage* GetVideoTileFrame() { return GetPicture(10019); }

    // A slot that a render object keeps one of its own PNG pictures in, loaded on first use by the
    // same double-checked rule (a failed load leaves it empty and is tried again at the next call).
    ShRsrcImage* GetSlotPicture(int slot, UINT pngId);

    // The slot a shared picture is kept in, -1 for a number outside the table.
    static int SlotOfPicture(UINT pngId);

private:
    ShRsrc() = default;

    std::array<ShRsrcImage, kSlotCount> m_Slots{};
    // Set once a getter loaded the slot: the lock-free first test.
    std::array<std::atomic<bool>, kSlotCount> m_Loaded{};
};
