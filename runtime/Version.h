// Version numbers and internal name of a module. Only the program itself carries version information
// here: it is built in from the project version.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ObjBase.h"
#include "runtime/StrRef.h"

using HMODULE = HANDLE;

namespace SYSUtils {

struct IVersion : IUnknown {
    static constexpr IID kIID = MakeGuid("C63AB252-F549-4D49-9F2D-9E8856743494");
    // Loads the file version of `module` (null: the program); returns its least significant half.
    // Raises the platform error for a module without version information.
    virtual DWORD LoadFileVersion(HMODULE module) = 0;
    // The same with the product version.
    virtual DWORD LoadProductVersion(HMODULE module) = 0;
    // Loads the module's internal name; a module without one leaves the name as it was.
    virtual void LoadInternalName(HMODULE module) = 0;
    // low: third and fourth numbers; high: first and second (each number 16 bits, first in the upper half).
    virtual void SetVersion(DWORD low, DWORD high) = 0;
    // low in the lower 32 bits, high in the upper 32 bits.
    virtual void GetVersion(ULONGLONG* out) = 0;
    // The loaded internal name, or the empty text.
    virtual const WCHAR* GetInternalName() = 0;
    // "%u.%u.%u.%u" of the four numbers.
    virtual void Format(WStrRef& out) = 0;
};

class CImplVersion : public CImplObj<IVersion> {
public:
    DWORD LoadFileVersion(HMODULE module) override;
    DWORD LoadProductVersion(HMODULE module) override;
    void LoadInternalName(HMODULE module) override;
    void SetVersion(DWORD low, DWORD high) override;
    void GetVersion(ULONGLONG* out) override;
    const WCHAR* GetInternalName() override;
    void Format(WStrRef& out) override;

private:
    DWORD m_low = 0;
    DWORD m_high = 0;
    WStrRef m_internalName;
};

// Creation routine of class record CF_Version: CreateThroughRecord(CF_Version, CreateVersionObject, &version).
void CreateVersionObject(REFIID iid, void** out);

} // namespace SYSUtils
