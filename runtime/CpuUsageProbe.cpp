#include "runtime/CpuUsageProbe.h"

#include <algorithm>
#include <fstream>
#include <sstream>

CpuUsageProbe::CpuUsageProbe(std::string statPath) : m_path(std::move(statPath)), m_previous(Read(m_path)) {}

CpuUsageProbe::Times CpuUsageProbe::Read(const std::string& statPath)
{
    std::ifstream in(statPath, std::ios::binary);
    // The aggregate line comes first; a bounded read keeps a strange file from costing much.
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return Parse(text);
}

CpuUsageProbe::Times CpuUsageProbe::Parse(std::string_view text)
{
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        if (!(fields >> name) || name != "cpu")
            continue;
        // user nice system idle iowait irq softirq (later fields: steal and guests, left out)
        uint64_t v[7] = {};
        for (uint64_t& value : v) {
            if (!(fields >> value))
                return {};
        }
        Times t;
        t.idle = v[3] + v[4];
        t.kernel = v[2] + v[5] + v[6] + t.idle;
        t.user = v[0] + v[1];
        return t;
    }
    return {};
}

float CpuUsageProbe::GetSystemUsage()
{
    const Times now = Read(m_path);
    const Times before = m_previous;
    m_previous = now;
    if (before.kernel == 0)
        return 0.0f;
    // Counters only grow; a smaller reading (a replaced file) counts as no time passed.
    auto since = [](uint64_t a, uint64_t b) { return a > b ? a - b : 0; };
    const uint64_t total = since(now.kernel, before.kernel) + since(now.user, before.user);
    const uint64_t idle = since(now.idle, before.idle);
    if (total == 0 || idle > total)
        return 0.0f;
    return static_cast<float>(static_cast<double>(total - idle) / static_cast<double>(total) * 100.0);
}
