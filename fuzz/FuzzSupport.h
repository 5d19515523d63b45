// Shared by the fuzz targets: what counts as a refusal of bad input and how an input is cut into a
// few choices and the bytes under test.
#pragma once

#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace fuzzsupport {

// Runs `fn`. The runtime's exception is how the code refuses malformed input, so it is no fault;
// anything else escaping (a standard exception, a crash, a sanitizer report) is one.
template <class F>
bool Refused(F&& fn)
{
    try {
        fn();
        return false;
    } catch (const SYSUtils::SYSUtilsException&) {
        return true;
    }
}

// Starts the runtime once for the process: its string factory and providers serve the parsers.
inline void StartRuntime()
{
    static const bool started = (SysUtilsInitialize(), true);
    (void)started;
}

// Stops the run with a message when a property every input must keep does not hold.
inline void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// The input as leading choice bytes and the remaining payload.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The next byte, or 0 once the input is used up.
    uint8_t Byte()
    {
        if (m_size == 0)
            return 0;
        --m_size;
        return *m_data++;
    }
    // A length-prefixed piece (one byte of length), for inputs made of several parts.
    std::string Piece()
    {
        size_t n = Byte();
        if (n > m_size)
            n = m_size;
        std::string s(reinterpret_cast<const char*>(m_data), n);
        m_data += n;
        m_size -= n;
        return s;
    }
    std::string Rest() const { return std::string(reinterpret_cast<const char*>(m_data), m_size); }
    std::u16string RestUtf16() const
    {
        std::u16string s;
        for (size_t i = 0; i + 1 < m_size; i += 2)
            s.push_back(static_cast<char16_t>(m_data[i] | (m_data[i + 1] << 8)));
        return s;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// For readers that take a file: one scratch file of the process (made on first use in /tmp and
// removed when the process ends), its content replaced by `bytes`. Returns its path.
inline const std::string& WriteScratchFile(std::string_view bytes)
{
    struct Scratch {
        Scratch()
        {
            char name[] = "/tmp/velmo-fuzz-XXXXXX";
            const int fd = ::mkstemp(name);
            if (fd >= 0)
                ::close(fd);
            path = name;
        }
        ~Scratch() { ::unlink(path.c_str()); }
        std::string path;
    };
    static const Scratch scratch;
    std::ofstream(scratch.path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return scratch.path;
}

} // namespace fuzzsupport
