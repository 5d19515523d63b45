// Processor identification through the CPUID instruction: vendor, family, model, stepping, a name from a
// table of known processors, feature flags, the time-stamp-counter frequency and the processor counts.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>

// The processor report every detector offers. MeasureFrequency, GetVendor and GetCpuCounts work on the
// processor directly; the rest report what Detect found.
class ICPUInfo {
public:
    // False when the processor cannot be identified (no CPUID instruction).
    virtual bool Detect() = 0;
    // Time-stamp-counter ticks per second, measured against the monotonic clock; 0 when it cannot be read.
    virtual uint64_t MeasureFrequency();
    // The frequency in units of 1,048,576 Hz.
    virtual DWORD GetClockMHz() = 0;
    virtual const char* GetName() = 0;
    // The 12-character vendor text of CPUID leaf 0 ("GenuineIntel", "AuthenticAMD", ...), read afresh.
    virtual const char* GetVendor();
    virtual WORD GetFamily() = 0;
    virtual DWORD GetModel() = 0;
    virtual WORD GetStepping() = 0;
    // Logical processors per package and the physical processor count, by APIC identifiers.
    // Returns 1 when several logical processors share a package, 4 when the thread may not run on every
    // processor of the system (physical count 255), 0 otherwise.
    virtual int GetCpuCounts(int16_t& logicalPerPackage, int16_t& physicalCount);
    virtual BOOL HasMMX() = 0;
    virtual BOOL HasSSE() = 0;
    virtual BOOL HasSSE2() = 0;
    virtual BOOL Has3DNow() = 0;
    virtual ~ICPUInfo() = default;
    virtual DWORD GetPhysicalCount() = 0;
    virtual WORD GetLogicalPerPackage() = 0;
};

class CPUAssembly : public ICPUInfo {
public:
    enum Feature : DWORD {
        FEATURE_MMX = 1,
        FEATURE_3DNOW = 2,
        FEATURE_SSE = 4,
        FEATURE_SSE2 = 8,
    };

    CPUAssembly();

    bool Detect() override;
    DWORD GetClockMHz() override { return static_cast<DWORD>(m_frequency >> 20); }
    const char* GetName() override { return m_name; }
    const char* GetVendor() override { return m_vendor; }
    WORD GetFamily() override { return m_family; }
    DWORD GetModel() override { return static_cast<DWORD>(m_model) | (static_cast<DWORD>(m_extModel) << 4); }
    WORD GetStepping() override { return m_stepping; }
    BOOL HasMMX() override { return (m_features & FEATURE_MMX) ? TRUE : FALSE; }
    BOOL HasSSE() override { return (m_features & FEATURE_SSE) ? TRUE : FALSE; }
    BOOL HasSSE2() override { return (m_features & FEATURE_SSE2) ? TRUE : FALSE; }
    BOOL Has3DNow() override { return (m_features & FEATURE_3DNOW) ? TRUE : FALSE; }
    DWORD GetPhysicalCount() override { return m_physicalCount < 0 ? 1 : static_cast<DWORD>(m_physicalCount); }
    WORD GetLogicalPerPackage() override { return static_cast<WORD>(m_logicalPerPackage); }

    uint64_t GetFrequency() const { return m_frequency; }
    WORD GetExtendedFamily() const { return m_extFamily; }
    WORD GetExtendedModel() const { return m_extModel; }
    DWORD GetFeatures() const { return m_features; }
    int GetCountStatus() const { return m_countStatus; }

    // Fills vendor, signature fields, features and name from CPUID register values: the 12 vendor
    // characters of leaf 0, leaf 1 EAX (signature) and EDX, and leaf 0x80000001 EDX (0 when absent).
    // Detect uses it with the processor's own values.
    void Identify(const char vendor[12], DWORD signature, DWORD featureEdx, DWORD extendedEdx);

    // The name of a processor in the table of known ones, or "unknown".
    static const char* NameFromTable(const char* vendor, WORD family, WORD model, WORD extFamily,
                                     WORD extModel);

private:
    void Clear();

    char m_vendor[13];
    char m_name[35];
    uint64_t m_frequency;
    WORD m_family;
    WORD m_model;
    WORD m_stepping;
    WORD m_extFamily;
    WORD m_extModel;
    int16_t m_physicalCount;
    int16_t m_logicalPerPackage;
    DWORD m_features;
    int m_countStatus;
};

// Whether the processor is fast enough for the richer video defaults; tested once per process.
bool IsFastCpu();
// Tests: IsFastCpu answers for a processor of the test's choosing (IsFastCpuFor of its family, model
// and clock) until ResetCpuForTesting, in place of the one it runs on.
void SetCpuForTesting(int family, int model, DWORD clockMHz);
void ResetCpuForTesting();
// The test itself: family above 6; family 6 with model (extended model included) above 9; family 6
// model 9 at 1800 or more units of 1,048,576 Hz.
bool IsFastCpuFor(int family, int model, DWORD clockMHz);
