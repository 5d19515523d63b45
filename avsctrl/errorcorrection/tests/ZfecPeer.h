// Test support: the zfec library as a peer, through a small Python script on Debian's interpreter.
#pragma once

#include "platform/win/WinTypes.h"
#include "testing/PipeProcess.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

using Block = std::vector<BYTE>;

inline std::string Hex(const Block& b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(b.size() * 2);
    for (BYTE c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

inline std::string HexList(const std::vector<Block>& blocks)
{
    std::string s;
    for (size_t i = 0; i < blocks.size(); i++)
        s += (i ? "," : "") + Hex(blocks[i]);
    return s;
}

inline std::vector<Block> ParseHexList(const std::string& line)
{
    std::vector<Block> out;
    std::stringstream ss(line);
    std::string item;
    while (std::getline(ss, item, ',')) {
        Block b(item.size() / 2);
        for (size_t i = 0; i < b.size(); i++)
            b[i] = BYTE(std::stoi(item.substr(i * 2, 2), nullptr, 16));
        out.push_back(std::move(b));
    }
    return out;
}

// The zfec library, driven through a small Python script.
class ZfecPeer {
public:
    ZfecPeer()
    {
        std::string error;
        m_ok = m_proc.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/avsctrl/errorcorrection/tests/zfec_peer.py"},
                            &error);
    }
    bool Ok() const { return m_ok; }
    std::vector<Block> Ask(const std::string& request)
    {
        std::string line;
        if (!m_proc.WriteLine(request) || !m_proc.ReadLine(line))
            ADD_FAILURE() << "zfec peer: " << m_proc.Transcript();
        return ParseHexList(line);
    }
    std::vector<Block> Encode(int k, int n, const std::vector<Block>& data)
    {
        return Ask("E " + std::to_string(k) + " " + std::to_string(n) + " " + HexList(data));
    }
    std::vector<Block> Decode(int k, int n, const std::vector<int>& nums, const std::vector<Block>& blocks)
    {
        std::string list;
        for (size_t i = 0; i < nums.size(); i++)
            list += (i ? "," : "") + std::to_string(nums[i]);
        return Ask("D " + std::to_string(k) + " " + std::to_string(n) + " " + list + " " + HexList(blocks));
    }

private:
    testsupport::PipeProcess m_proc;
    bool m_ok = false;
};

} // namespace testsupport
