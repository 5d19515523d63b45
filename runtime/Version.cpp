#include "runtime/Version.h"

#include "VelmoVersion.h"
#include "platform/win/Format.h"
#include "runtime/SysUtilsException.h"

namespace SYSUtils {

namespace {

constexpr DWORD kProgramHigh = (static_cast<DWORD>(VELMO_VERSION_MAJOR) << 16) | VELMO_VERSION_MINOR;
constexpr DWORD kProgramLow = (static_cast<DWORD>(VELMO_VERSION_PATCH) << 16) | VELMO_VERSION_TWEAK;

// Only the program has version information; any other module has none to offer.
void RequireProgram(HMODULE module)
{
    if (module != nullptr)
        RaiseHResult(ERROR_RESOURCE_TYPE_NOT_FOUND);
}

} // namespace

DWORD CImplVersion::LoadFileVersion(HMODULE module)
{
    RequireProgram(module);
    m_high = kProgramHigh;
    m_low = kProgramLow;
    return m_low;
}

DWORD CImplVersion::LoadProductVersion(HMODULE module)
{
    // The program's product version is its file version.
    return LoadFileVersion(module);
}

void CImplVersion::LoadInternalName(HMODULE module)
{
    if (module != nullptr)
        return;
    m_internalName.Assign(std::u16string_view(VELMO_INTERNAL_NAME));
}

void CImplVersion::SetVersion(DWORD low, DWORD high)
{
    m_low = low;
    m_high = high;
}

void CImplVersion::GetVersion(ULONGLONG* out)
{
    *out = (static_cast<ULONGLONG>(m_high) << 32) | m_low;
}

const WCHAR* CImplVersion::GetInternalName() { return m_internalName.c_str(); }

void CImplVersion::Format(WStrRef& out)
{
    out.Assign(win::FormatW(u"%u.%u.%u.%u", m_high >> 16, m_high & 0xFFFF, m_low >> 16, m_low & 0xFFFF));
}

void CreateVersionObject(REFIID iid, void** out) { CreateObjectAs<CImplVersion>(iid, out); }

} // namespace SYSUtils
