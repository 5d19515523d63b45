// A PipeWire video stream read into memory: the screen-cast portal hands over a connection and a node,
// and this keeps the newest picture of that node for the grabber to copy out.
#pragma once

#include "platform/win/WinTypes.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <mutex>
#include <vector>

namespace video {

// Where screen-cast problems are told (one line each, without "screen cast: "); standard error until
// the program gives its log.
using ScreenCastReporter = std::function<void(const std::string& line)>;
void SetScreenCastReporter(ScreenCastReporter reporter);
void ReportScreenCast(const std::string& line);

class PipeWireVideoStream {
public:
    PipeWireVideoStream();
    ~PipeWireVideoStream();
    PipeWireVideoStream(const PipeWireVideoStream&) = delete;
    PipeWireVideoStream& operator=(const PipeWireVideoStream&) = delete;

    // Connects on `fd` (taken over, closed on failure; -1: the default PipeWire server) to `node`,
    // asking for 32-bit pictures in memory. False when the server cannot be reached.
    bool Connect(int fd, uint32_t node);
    // Waits up to `ms` for the first picture; false when none came or the stream failed.
    bool WaitForPicture(int ms);
    // True once the stream ended with an error or the server went away.
    bool Failed() const;
    // The newest picture's size; false before the first picture.
    bool Size(int& width, int& height) const;
    // Copies width x height from (x, y) of the newest picture into `dst` as bottom-up rows of 24-bit
    // BGR, each padded to 4 bytes (null `dst`: only checks that it could). False before the first
    // picture, after a failure, or when the rectangle leaves the picture.
    bool Copy(LONG x, LONG y, LONG width, LONG height, BYTE* dst) const;

    // Pictures taken from the stream so far (for tests and measurements).
    uint64_t Pictures() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace video
