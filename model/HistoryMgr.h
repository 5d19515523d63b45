// The manager of one history store: one process-wide singleton per store kind, made on first use on
// the GUI thread, kept alive by holders, saved 1000 ms after a change and dropped 10000 ms after its
// last outside holder let go. GUI thread only: counts are plain integers and nothing is locked.
#pragma once

#include "model/HistFile.h"
#include "services/TimerNode.h"

#include <list>
#include <map>
#include <utility>
#include <string>

namespace hist {

inline constexpr UINT kAutoSaveDelayMs = 1000;
inline constexpr UINT kAutoDropDelayMs = 10000;

// The reference-counted base of the entries of store T. The store holds one reference to each of
// its entries; an entry belongs to at most one store.
template <class T>
class DynObj {
public:
    virtual ~DynObj() = default;
    void AddRef() { ++m_nRefs; }
    void Release()
    {
        if (--m_nRefs == 0)
            delete this;
    }
    // The index key: the entry's first text.
    virtual const std::u16string& Key() const = 0;
    T* GetOwner() const { return m_pOwner; }

private:
    template <class>
    friend class CHistoryMgr;
    int m_nRefs = 0;
    T* m_pOwner = nullptr;
    DynObj* m_pPrev = nullptr;
    DynObj* m_pNext = nullptr;
    typename std::multimap<std::u16string, DynObj*>::iterator m_IndexPos{};
};

// Holds one entry reference.
template <class E>
class DynObjPtr {
public:
    DynObjPtr() = default;
    explicit DynObjPtr(E* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    DynObjPtr(const DynObjPtr& o) : DynObjPtr(o.m_p) {}
    DynObjPtr& operator=(const DynObjPtr& o)
    {
        DynObjPtr(o).Swap(*this);
        return *this;
    }
    ~DynObjPtr()
    {
        if (m_p)
            m_p->Release();
    }
    void Swap(DynObjPtr& o) { std::swap(m_p, o.m_p); }
    E* Get() const { return m_p; }
    E* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    E* m_p = nullptr;
};

template <class T>
class CHistoryMgr : public IHistoryLoader {
public:
    using Entry = DynObj<T>;

    // An observer of one manager; attaching holds the manager (made when needed).
    class Events {
    public:
        virtual void OnHistoryChanged(int flag) = 0;
        void Attach()
        {
            if (m_pMgr)
                return;
            m_pMgr = T::GetInstance();
            m_pMgr->AddHolder();
            static_cast<CHistoryMgr*>(m_pMgr)->m_Observers.push_back(this);
        }
        void Detach()
        {
            if (!m_pMgr)
                return;
            T* mgr = std::exchange(m_pMgr, nullptr);
            static_cast<CHistoryMgr*>(mgr)->m_Observers.remove(this);
            mgr->DropHolder();
        }

    protected:
        ~Events() { Detach(); }

    private:
        T* m_pMgr = nullptr;
    };

    explicit CHistoryMgr(int kind) : m_nKind(kind), m_TimerAutoDrop(*this), m_TimerAutoSave(*this) {}
    // Managers are deleted by ReleaseRef, which saves a pending change and releases the entries
    // while the kind is still whole.
    ~CHistoryMgr() override = default;

    // A holder: takes a reference (and kills a pending auto-drop); DropHolder gives it back.
    void AddHolder()
    {
        ++m_nRefs;
        ReleaseRef();
    }
    void DropHolder()
    {
        --m_nRefs;
        ReleaseRef();
    }

    // The kind's singleton, made and loaded on first use; no reference is added for the caller.
    static T* GetInstance()
    {
        T*& slot = Slot();
        if (slot)
            return slot;
        T* mgr = new T();
        slot = mgr;
        ++mgr->m_nRefs; // the slot's holder
        mgr->ReleaseRef();
        if (!GetHistoryFilePath(mgr->m_nKind).empty()) {
            try {
                static_cast<CHistoryMgr*>(mgr)->Load();
            } catch (...) {
                mgr->OnLoadFailed();
            }
        }
        return mgr;
    }
    static bool HasInstance() { return Slot() != nullptr; }

    // Clears the singleton slot and gives back its reference.
    static void ReleaseHistoryMgr()
    {
        T* mgr = std::exchange(Slot(), nullptr);
        if (!mgr)
            return;
        --mgr->m_nRefs;
        mgr->ReleaseRef();
    }

    using IHistoryLoader::Load;
    using IHistoryLoader::Save;
    void Load()
    {
        BeforeLoad();
        m_sPath = GetHistoryFilePath(m_nKind);
        LoadHistoryFile(m_sPath, *this);
    }
    void Save() { SaveHistoryFile(m_sPath, *this); }
    // Writes a pending change, or one whose save failed, at once; false when that failed (logged; the
    // content stays in memory and is written by the next save).
    bool SaveNow()
    {
        if (!CanAutoSave() || (!m_TimerAutoSave.IsArmed() && !m_bUnsaved))
            return true;
        m_TimerAutoSave.KillTimer();
        return TrySave();
    }
    // Whether the content holds a change that a save failed to write.
    bool HasUnsavedChanges() const { return m_bUnsaved; }
    // flag 0: the stored content changed (arms the auto-save); 1: only its presentation did.
    void OnChanged(int flag)
    {
        if (flag == 0 && CanAutoSave() && !m_TimerAutoSave.IsArmed() && !m_sPath.empty())
            m_TimerAutoSave.SetTimer(kAutoSaveDelayMs);
        for (Events* e : std::list<Events*>(m_Observers))
            e->OnHistoryChanged(flag);
    }
    // Arms the auto-save timer (a change whose observers are told separately or not at all).
    void ArmAutoSave() { m_TimerAutoSave.SetTimer(kAutoSaveDelayMs); }
    // The caller has already decremented m_nRefs.
    void ReleaseRef()
    {
        if (m_nRefs == 0) {
            m_TimerAutoDrop.KillTimer();
            if (!SaveNow() && !Slot()) {
                // What could not be written is not thrown away: the store goes back to its slot with
                // its entries, and its next drop tries again.
                Slot() = static_cast<T*>(this);
                ++m_nRefs;
                m_TimerAutoDrop.SetTimer(kAutoDropDelayMs);
                return;
            }
            RemoveAllEntries();
            delete static_cast<T*>(this);
            return;
        }
        if (!CanDropWhenIdle())
            return;
        if (m_nRefs == 1 && Slot() == this)
            m_TimerAutoDrop.SetTimer(kAutoDropDelayMs);
        else
            m_TimerAutoDrop.KillTimer();
    }
    // Removes every entry and tells the observers (badges re-read their counts). An in-use entry may
    // hold the store's last reference: the store stays whole until the walk is done.
    void RemoveAll()
    {
        if (!m_pHead)
            return;
        ++m_nRefs;
        RemoveAllEntries();
        OnChanged(0);
        --m_nRefs;
        ReleaseRef();
    }

    const std::u16string& GetPath() const { return m_sPath; }
    int GetKind() const { return m_nKind; }
    int GetRefs() const { return m_nRefs; }
    bool IsAutoSavePending() const { return m_TimerAutoSave.IsArmed(); }
    bool IsAutoDropPending() const { return m_TimerAutoDrop.IsArmed(); }
    UINT_PTR AutoSaveTimerId() const { return m_TimerAutoSave.GetTimerId(); }
    UINT_PTR AutoDropTimerId() const { return m_TimerAutoDrop.GetTimerId(); }

    // Entries in insertion (file) order.
    template <class F>
    void ForEach(F&& f) const
    {
        for (Entry* e = m_pHead; e;) {
            Entry* next = e->m_pNext;
            f(static_cast<typename T::EntryType*>(e));
            e = next;
        }
    }
    // The first entry whose key is `key`, or null.
    auto Find(const std::u16string& key) const
    {
        auto it = m_Index.find(key);
        return it == m_Index.end() ? nullptr : static_cast<typename T::EntryType*>(it->second);
    }
    int GetCount() const { return m_nCount; }

protected:
    // Appends `e` to the list and the index and takes the store's reference; false (nothing done)
    // when the entry already has an owner.
    bool LinkEntry(Entry* e)
    {
        if (e->m_pOwner)
            return false;
        e->AddRef();
        e->m_pOwner = static_cast<T*>(this);
        e->m_pPrev = m_pTail;
        e->m_pNext = nullptr;
        (m_pTail ? m_pTail->m_pNext : m_pHead) = e;
        m_pTail = e;
        ++m_nCount;
        e->m_IndexPos = m_Index.insert(m_Index.upper_bound(e->Key()), {e->Key(), e});
        return true;
    }
    // Takes `e` out of the store and drops the store's reference; false when it is not in this store.
    bool UnlinkEntry(Entry* e)
    {
        if (e->m_pOwner != this)
            return false;
        (e->m_pPrev ? e->m_pPrev->m_pNext : m_pHead) = e->m_pNext;
        (e->m_pNext ? e->m_pNext->m_pPrev : m_pTail) = e->m_pPrev;
        m_Index.erase(e->m_IndexPos);
        --m_nCount;
        e->m_pOwner = nullptr;
        e->m_pPrev = e->m_pNext = nullptr;
        e->Release();
        return true;
    }
    // A failed load: keep the damaged file aside and start empty (kinds that keep what they have
    // override this).
    virtual void OnLoadFailed()
    {
        KeepDamagedHistoryFile(m_sPath);
        RemoveAllEntries();
    }

private:
    class TimerAutoSave final : public CTimerNode {
    public:
        explicit TimerAutoSave(CHistoryMgr& m) : m_mgr(m) {}
        void OnTimer() override
        {
            KillTimer();
            m_mgr.TrySave();
        }

    private:
        CHistoryMgr& m_mgr;
    };
    class TimerAutoDrop final : public CTimerNode {
    public:
        explicit TimerAutoDrop(CHistoryMgr& m) : m_mgr(m) {}
        void OnTimer() override
        {
            KillTimer();
            if (m_mgr.m_nRefs == 1 && Slot() == &m_mgr)
                ReleaseHistoryMgr();
        }

    private:
        CHistoryMgr& m_mgr;
    };

    // Saves now; a failure is logged and marks the content unsaved. A store without a file (no user
    // signed in) has nowhere to write.
    bool TrySave()
    {
        if (m_sPath.empty())
            return true;
        try {
            Save();
            m_bUnsaved = false;
            return true;
        } catch (...) {
            LogFailedHistorySave(m_sPath);
            m_bUnsaved = true;
            return false;
        }
    }
    static T*& Slot()
    {
        static T* slot = nullptr;
        return slot;
    }
    void RemoveAllEntries()
    {
        while (m_pHead)
            static_cast<T*>(this)->RemoveEntry(static_cast<typename T::EntryType*>(m_pHead));
    }

    std::list<Events*> m_Observers;
    std::u16string m_sPath;
    int m_nRefs = 0;
    int m_nKind;
    TimerAutoDrop m_TimerAutoDrop;
    TimerAutoSave m_TimerAutoSave;
    Entry* m_pHead = nullptr;
    Entry* m_pTail = nullptr;
    int m_nCount = 0;
    std::multimap<std::u16string, Entry*> m_Index;
    bool m_bUnsaved = false; // a save failed since the last one that succeeded
};

// Holds one manager reference; a null manager holds nothing.
template <class T>
class CHistoryMgrPtr {
public:
    explicit CHistoryMgrPtr(T* mgr) : m_p(mgr)
    {
        if (m_p)
            m_p->AddHolder();
    }
    CHistoryMgrPtr(const CHistoryMgrPtr&) = delete;
    CHistoryMgrPtr& operator=(const CHistoryMgrPtr&) = delete;
    ~CHistoryMgrPtr()
    {
        if (m_p)
            m_p->DropHolder();
    }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }

private:
    T* m_p;
};

} // namespace hist
