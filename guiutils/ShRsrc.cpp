#include "guiutils/ShRsrc.h"

#include "guiutils/SkinPictures.h"

namespace {

// The shared pictures: slot and PNG number.
struct SharedPicture {
    int slot;
    UINT png;
};
constexpr SharedPicture kShared[] = {
    {5, 10038},  {6, 10037},  {7, 10036},  {8, 17033},  {9, 10039},  {10, 10040}, {11, 10083}, {14, 10044},
    {15, 10043}, {16, 10045}, {18, 10047}, {19, 10048}, {20, 10049}, {21, 10051}, {22, 10050}, {23, 10052},
    {24, 10053}, {25, 10054}, {26, 10093}, {27, 10092}, {29, 10055}, {30, 10056}, {31, 10057}, {32, 10058},
    {33, 10059}, {34, 10060}, {37, 10063}, {38, 10108}, {49, 10073}, {50, 10074}, {53, 10075}, {56, 10078},
    {57, 10079}, {59, 10085}, {60, 10086}, {61, 10089}, {65, 10098}, {67, 10096}, {69, 10100}, {70, 10102},
    {71, 10101}, {12, 10019},
};

// The current instance: holds no reference; read and written under the lock only.
ShRsrc* g_current = nullptr;

} // namespace

CriticalSection& ShRsrc::Lock()
{
    static CriticalSection lock;
    return lock;
}

CObjPtr<ShRsrc> ShRsrc::Instance()
{
    CriticalSectionLock lock(Lock());
    if (g_current)
        return CObjPtr<ShRsrc>(g_current);
    g_current = new ShRsrc;
    return CObjPtr<ShRsrc>(g_current);
}

CObjPtr<ShRsrc> ShRsrc::Get()
{
    CriticalSectionLock lock(Lock());
    return g_current ? CObjPtr<ShRsrc>(g_current) : CObjPtr<ShRsrc>();
}

void ShRsrc::ReleaseObj()
{
    CriticalSectionLock lock(Lock());
    if (RefCountObj() == 1 && g_current == this)
        g_current = nullptr;
    CAObject::ReleaseObj();
}

ShRsrc::~ShRsrc()
{
    {
        CriticalSectionLock lock(Lock());
        if (g_current == this)
            g_current = nullptr;
    }
    for (int i = kSlotCount - 1; i >= 0; --i)
        m_Slots[static_cast<size_t>(i)].Release();
}

int ShRsrc::SlotOfPicture(UINT pngId)
{
    for (const SharedPicture& p : kShared)
        if (p.png == pngId)
            return p.slot;
    return -1;
}

ShRsrcImage* ShRsrc::GetPicture(UINT pngId)
{
    const int slot = SlotOfPicture(pngId);
    return slot < 0 ? nullptr : GetSlotPicture(slot, pngId);
}

ShRsrcImage* ShRsrc::GetSlotPicture(int slot, UINT pngId)
{
    if (slot < 0 || slot >= kSlotCount)
        return nullptr;
    const size_t i = static_cast<size_t>(slot);
    if (!m_Loaded[i].load(std::memory_order_acquire)) {
        CriticalSectionLock lock(Lock());
        if (!m_Loaded[i].load(std::memory_order_relaxed)) {
            EnsureSkinPictures();
            if (m_Slots[i].LoadPngResource(pngId))
                m_Loaded[i].store(true, std::memory_order_release);
        }
    }
    return &m_Slots[i];
}
