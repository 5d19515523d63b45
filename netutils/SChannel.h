// The process-wide loader of the security package's function table, shared by the TLS layer and the
// proxy authentication schemes. It is made on first use and kept while anyone holds it; the
// library's tear-down pass frees it once its use count is 0.
#pragma once

#include "runtime/ComPtr.h"
#include "platform/tls/Sspi.h"
#include "platform/win/WinTypes.h"

#include <atomic>

namespace NETUtils {

class CImplSChannel final : public IUnknown {
public:
    static constexpr const char* kName = "CImplSChannel";

    // AddRef and Release only move SChannelUseCount; the object is freed by the tear-down pass.
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // The package's function table (valid while the singleton lives).
    SecurityFunctionTableW* Table() const { return m_table; }

private:
    friend struct SChannelAccess;
    CImplSChannel();
    ~CImplSChannel() = default;

    SecurityFunctionTableW* m_table = nullptr;
};

// Uses of the singleton; the tear-down pass frees it when this is 0.
std::atomic<LONG>& SChannelUseCount();

// The singleton with one use, made (and the table loaded) on first call; raises when the table cannot
// be loaded. `out` is released first.
void GetSChannel(ComPtr<CImplSChannel>& out);

} // namespace NETUtils
