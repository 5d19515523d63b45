// Test support: the program's own version as the test sets it. The runtime's version object is made
// through its class record; installed first in a test, this routine makes the version objects of the
// whole test, which report the test's version as the program's file version. The record goes with the
// runtime at the test's end.
#pragma once

#include "runtime/SysUtils.h"
#include "runtime/Version.h"

namespace testsupport {

class ProgramVersionAs {
public:
    ProgramVersionAs(DWORD a, DWORD b, DWORD c, DWORD d)
    {
        High() = a << 16 | b;
        Low() = c << 16 | d;
        SYSUtils::IVersion* version = nullptr;
        SYSUtils::CreateThroughRecord(SYSUtils::CF_Version, &Create, &version);
        if (version)
            version->Release();
    }

private:
    class CTestVersion final : public SYSUtils::CImplVersion {
    public:
        DWORD LoadFileVersion(HMODULE) override
        {
            SetVersion(Low(), High());
            return Low();
        }
    };
    static void Create(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CTestVersion>(iid, out); }
    static DWORD& High()
    {
        static DWORD high = 0;
        return high;
    }
    static DWORD& Low()
    {
        static DWORD low = 0;
        return low;
    }
};

} // namespace testsupport
