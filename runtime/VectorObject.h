// A vector of shared objects with its own lock; classes derive from it and add fields of their own.
#pragma once

#include "runtime/CriticalSection.h"
#include "runtime/ObjPtr.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// Each operation holds the vector's lock for its whole length; the lock is re-entrant. Returned
// holders are the caller's own, so they stay valid after the lock is left. Callers iterate with
// GetCount and GetAt and skip null answers, since entries may change between calls.
template <class T>
class vector_object_t {
public:
    vector_object_t() = default;
    virtual ~vector_object_t() { RemoveAll(); }
    vector_object_t(const vector_object_t&) = delete;
    vector_object_t& operator=(const vector_object_t&) = delete;

    // Appends the object (a null one is not stored).
    void Add(CObjPtr<T> item)
    {
        CriticalSectionLock g(m_lock);
        if (item)
            m_items.push_back(std::move(item));
    }

    // The object at `index`, or null past the end.
    CObjPtr<T> GetAt(size_t index) const
    {
        CriticalSectionLock g(m_lock);
        return index < m_items.size() ? m_items[index] : CObjPtr<T>();
    }

    size_t GetCount() const
    {
        CriticalSectionLock g(m_lock);
        return m_items.size();
    }

    // Removes the first place that holds `item`; false when it is not there.
    bool Remove(const T* item)
    {
        CriticalSectionLock g(m_lock);
        auto pos = std::find_if(m_items.begin(), m_items.end(), [&](const CObjPtr<T>& p) { return p.Get() == item; });
        if (pos == m_items.end())
            return false;
        m_items.erase(pos);
        return true;
    }

    // Removes the object at `index` (later ones move down); false past the end.
    bool RemoveAt(size_t index)
    {
        CriticalSectionLock g(m_lock);
        if (index >= m_items.size())
            return false;
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }

    void RemoveAll()
    {
        CriticalSectionLock g(m_lock);
        m_items.clear();
    }

    CriticalSection& Lock() const { return m_lock; }

protected:
    std::vector<CObjPtr<T>> m_items;
    mutable CriticalSection m_lock;
};
