// The statistics an application thread's statistics object got, in order, for the tests that count
// them (SetStatisticsTarget).
#pragma once

#include "services/AppShell.h"

#include <string>
#include <utility>
#include <vector>

namespace statistics_test {

struct RecordedStatistics : IStatisticsTarget {
    void Set(DWORD id, DWORD value) override { sets.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
    // The values counted for `id`, in order.
    std::vector<DWORD> Values(DWORD id) const
    {
        std::vector<DWORD> out;
        for (const auto& [i, v] : sets)
            if (i == id)
                out.push_back(v);
        return out;
    }
    std::vector<std::pair<DWORD, DWORD>> sets;
};

} // namespace statistics_test
