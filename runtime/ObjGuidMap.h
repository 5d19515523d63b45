// GUID-keyed object maps: a place for a thread or a pool to keep shared objects by GUID.
#pragma once

#include "platform/win/WinTypes.h"

namespace SYSUtils {

struct IObjGuidMap : IUnknown {
    static constexpr IID kIID = MakeGuid("64BC0D4F-D569-4943-B089-40EE1550F387");
    // A null object erases the key; an existing key is replaced.
    virtual void Set(REFGUID key, IUnknown* object) = 0;
    // The stored object with a reference added, or null.
    virtual void Get(REFGUID key, IUnknown** out) = 0;
};

// A map for one thread (no lock) or, with `multiThread`, one guarded by its own lock.
void CreateObjGuidMap(bool multiThread, IObjGuidMap** out);

} // namespace SYSUtils
