// A sequential stream over the fuzzer's bytes, served as a file or a peer would: in pieces of at most
// a given size, so that readers meet every split.
#pragma once

#include "runtime/ObjBase.h"
#include "runtime/Streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzsupport {

class CByteSource final : public SYSUtils::CImplObj<SYSUtils::IStreamSeq> {
public:
    explicit CByteSource(std::string b, size_t piece = SIZE_MAX) : bytes(std::move(b)), m_piece(piece ? piece : 1) {}
    void Write(const void*, DWORD) override {}
    DWORD Read(void* buffer, DWORD length) override
    {
        const size_t n = std::min({static_cast<size_t>(length), bytes.size() - at, m_piece});
        if (buffer && n)
            std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return static_cast<DWORD>(n);
    }
    std::string bytes;
    size_t at = 0;

private:
    size_t m_piece;
};

} // namespace fuzzsupport
