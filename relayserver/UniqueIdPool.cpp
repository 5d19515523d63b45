#include "relayserver/UniqueIdPool.h"

#include <mutex>
#include <set>
#include <stdexcept>

namespace {

class IdPool {
public:
    explicit IdPool(const char* emptyText) : m_emptyText(emptyText) {}
    void Fill()
    {
        std::lock_guard g(m_lock);
        for (WORD id = 1; id <= 31; ++id)
            m_free.insert(id);
    }
    WORD Take()
    {
        std::lock_guard g(m_lock);
        if (m_free.empty())
            throw std::runtime_error(m_emptyText);
        const WORD id = *m_free.begin();
        m_free.erase(m_free.begin());
        return id;
    }
    void Give(WORD id)
    {
        std::lock_guard g(m_lock);
        m_free.insert(id);
    }
    void Clear()
    {
        std::lock_guard g(m_lock);
        m_free.clear();
    }
    size_t Count()
    {
        std::lock_guard g(m_lock);
        return m_free.size();
    }

private:
    const char* m_emptyText;
    std::mutex m_lock;
    std::set<WORD> m_free;
};

IdPool& StreamIds()
{
    static IdPool pool("No more free StreamUniqueId or not initialized");
    return pool;
}

IdPool& WallClockIds()
{
    static IdPool pool("No more free WallClockUniqueId or not initialized");
    return pool;
}

} // namespace

void InitStreamUniqueIds() { StreamIds().Fill(); }
void InitWallClockUniqueIds() { WallClockIds().Fill(); }
WORD GetStreamUniqueId() { return StreamIds().Take(); }
WORD GetWallClockUniqueId() { return WallClockIds().Take(); }
void FreeStreamUniqueId(WORD id) { StreamIds().Give(id); }
void FreeWallClockUniqueId(WORD id) { WallClockIds().Give(id); }
void ClearStreamUniqueIds() { StreamIds().Clear(); }
void ClearWallClockUniqueIds() { WallClockIds().Clear(); }
size_t CountStreamUniqueIds() { return StreamIds().Count(); }
size_t CountWallClockUniqueIds() { return WallClockIds().Count(); }
