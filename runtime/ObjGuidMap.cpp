#include "runtime/ObjGuidMap.h"

#include "runtime/CriticalSection.h"
#include "runtime/ObjBase.h"

#include <map>

namespace SYSUtils {
namespace {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return win::CompareGuidBytes(a, b) < 0; }
};

class CImplObjGuidMap : public CImplObj<IObjGuidMap> {
public:
    ~CImplObjGuidMap() override
    {
        for (auto& [k, v] : m_map)
            v->Release();
    }
    void Set(REFGUID key, IUnknown* object) override
    {
        auto it = m_map.find(key);
        if (it == m_map.end()) {
            if (object) {
                object->AddRef();
                m_map.emplace(key, object);
            }
            return;
        }
        if (it->second == object)
            return;
        IUnknown* old = it->second;
        if (object) {
            object->AddRef();
            it->second = object;
        } else {
            m_map.erase(it);
        }
        old->Release();
    }
    void Get(REFGUID key, IUnknown** out) override
    {
        auto it = m_map.find(key);
        IUnknown* found = it == m_map.end() ? nullptr : it->second;
        if (*out == found)
            return;
        if (found)
            found->AddRef();
        if (*out)
            (*out)->Release();
        *out = found;
    }

private:
    std::map<GUID, IUnknown*, GuidLess> m_map;
};

class CImplObjGuidMapMT : public CImplObjGuidMap {
public:
    void Set(REFGUID key, IUnknown* object) override
    {
        CriticalSectionLock l(m_cs);
        CImplObjGuidMap::Set(key, object);
    }
    void Get(REFGUID key, IUnknown** out) override
    {
        CriticalSectionLock l(m_cs);
        CImplObjGuidMap::Get(key, out);
    }

private:
    CriticalSection m_cs;
};

} // namespace

void CreateObjGuidMap(bool multiThread, IObjGuidMap** out)
{
    if (*out) {
        (*out)->Release();
        *out = nullptr;
    }
    if (multiThread)
        CreateObjectAs<CImplObjGuidMapMT>(IObjGuidMap::kIID, reinterpret_cast<void**>(out));
    else
        CreateObjectAs<CImplObjGuidMap>(IObjGuidMap::kIID, reinterpret_cast<void**>(out));
}

} // namespace SYSUtils
