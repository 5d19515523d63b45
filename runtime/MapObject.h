// A map from keys to shared objects that remembers insertion order and carries its own lock, so that
// one collection can be read by index from one thread while another thread changes it.
#pragma once

#include "runtime/CriticalSection.h"
#include "runtime/ObjPtr.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

// Key order of map_object_t: the key type's own order; holders of objects order by address. Text keys
// (std::u16string) order by UTF-16 code units, so they are case-sensitive.
template <class K>
struct MapObjectKeyLess : std::less<K> {
};
template <class T>
struct MapObjectKeyLess<CObjPtr<T>> {
    bool operator()(const CObjPtr<T>& a, const CObjPtr<T>& b) const { return std::less<T*>()(a.Get(), b.Get()); }
};

// Every value stored under a key is held twice: by the map entry and by its place in the insertion
// order. Each operation holds the collection's lock for its whole length; the lock is re-entrant, so
// code that holds it (Lock()) may call the operations. Returned holders are the caller's own.
template <class K, class V, class Less = MapObjectKeyLess<K>>
class map_object_t {
public:
    map_object_t() = default;
    virtual ~map_object_t() { RemoveAll(); }
    map_object_t(const map_object_t&) = delete;
    map_object_t& operator=(const map_object_t&) = delete;

    // Stores `value` under `key`. The same object under the same key changes nothing (its place in
    // the order stays); another object replaces the old one and goes to the end of the order; a null
    // value removes the key.
    void SetAt(K key, CObjPtr<V> value)
    {
        CObjPtr<V> old; // a replaced object goes after the lock is left (see RemoveAll)
        CriticalSectionLock g(m_lock);
        auto it = m_map.lower_bound(key);
        const bool found = it != m_map.end() && !m_map.key_comp()(key, it->first);
        if (found && it->second.Get() == value.Get())
            return;
        if (found) {
            old = std::move(it->second);
            m_map.erase(it);
            auto pos = std::find_if(m_items.begin(), m_items.end(),
                                    [&](const CObjPtr<V>& p) { return p.Get() == old.Get(); });
            if (pos != m_items.end())
                m_items.erase(pos);
        }
        if (value) {
            m_items.push_back(value);
            m_map.emplace(std::move(key), std::move(value));
        }
    }

    // The value under `key`, or null.
    CObjPtr<V> Lookup(K key) const
    {
        CriticalSectionLock g(m_lock);
        auto it = m_map.lower_bound(key);
        if (it == m_map.end() || m_map.key_comp()(key, it->first))
            return {};
        return it->second;
    }

    // The value at an insertion-order index, or null past the end.
    CObjPtr<V> GetAt(size_t index) const
    {
        CriticalSectionLock g(m_lock);
        return index < m_items.size() ? m_items[index] : CObjPtr<V>();
    }

    // The entries as (key, value) pairs in insertion order, copied under the lock: a caller may walk
    // them while the map changes.
    std::vector<std::pair<K, CObjPtr<V>>> Entries() const
    {
        CriticalSectionLock g(m_lock);
        // Each key holds its own place in the order, also when one object is stored under two keys.
        std::vector<const K*> keyAt(m_items.size(), nullptr);
        for (const auto& [key, value] : m_map) {
            for (size_t i = 0; i < m_items.size(); ++i) {
                if (!keyAt[i] && m_items[i].Get() == value.Get()) {
                    keyAt[i] = &key;
                    break;
                }
            }
        }
        std::vector<std::pair<K, CObjPtr<V>>> out;
        out.reserve(m_items.size());
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (keyAt[i])
                out.emplace_back(*keyAt[i], m_items[i]);
        }
        return out;
    }

    size_t GetCount() const
    {
        CriticalSectionLock g(m_lock);
        return m_items.size();
    }

    // Empties the map and the order, releasing every reference; the order keeps its storage. The
    // objects are released after the lock is left: a destructor that takes a lock of its own (an
    // observed subject's, which a notification holds while it looks into this map) must not run
    // under this one.
    void RemoveAll()
    {
        std::map<K, CObjPtr<V>, Less> map;
        std::vector<CObjPtr<V>> items;
        {
            CriticalSectionLock g(m_lock);
            map.swap(m_map);
            items.reserve(m_items.size());
            std::move(m_items.begin(), m_items.end(), std::back_inserter(items));
            m_items.clear();
        }
    }

    // The collection's own lock, for callers that need several operations to stay together.
    CriticalSection& Lock() const { return m_lock; }

protected:
    std::map<K, CObjPtr<V>, Less> m_map;
    std::vector<CObjPtr<V>> m_items;
    mutable CriticalSection m_lock;
};
