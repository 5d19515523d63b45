// A task that runs on the GUI thread: work from any other thread reaches the windows as a CTaskGui
// handed to PostGuiTask (directly, or through its owner's CUIMarshal).
#pragma once

#include "runtime/ComPtr.h"
#include "runtime/UnknownGeneric.h"
#include "runtime/SysUtils.h"
#include "services/UIMarshal.h"

class CTaskGui : public CUnknownGeneric {
public:
    // Runs on the GUI thread. An exception escaping it goes to OnUnhandledError.
    virtual void Execute() = 0;
    // The default of every GUI task: silent unless the DWORD "Dump Errors" under
    // Software\Velmo\Settings\General is non-zero; then the client signs out and the error's
    // description is logged.
    virtual void OnUnhandledError(SYSUtils::IErrorInfoEx* error);

    // The owner token (may be null); a task whose owner is dead is skipped.
    CUIMarshal* GetOwner() const { return m_owner.Get(); }
    void SetOwner(CUIMarshal* owner)
    {
        if (owner != m_owner.Get())
            m_owner = owner;
    }

protected:
    CTaskGui() = default;
    ~CTaskGui() override = default;

private:
    ComPtr<CUIMarshal> m_owner;
};

// Carries an error from a worker to the GUI thread, where it takes the path of unhandled GUI task errors.
class CTaskGui_UnhandledErr : public CTaskGui {
public:
    explicit CTaskGui_UnhandledErr(SYSUtils::IErrorInfoEx* error) : m_error(error) {}
    void Execute() override { CTaskGui::OnUnhandledError(m_error); }

private:
    ComPtr<SYSUtils::IErrorInfoEx> m_error;
};

// Reads the "Dump Errors" switch (missing: 0).
DWORD ReadDumpErrorsSwitch();
