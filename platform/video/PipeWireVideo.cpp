#include "platform/video/PipeWireVideo.h"

#include <libyuv/convert_from_argb.h>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace video {

namespace {

std::mutex g_reporterLock;
ScreenCastReporter g_reporter;

} // namespace

void SetScreenCastReporter(ScreenCastReporter reporter)
{
    std::lock_guard hold(g_reporterLock);
    g_reporter = std::move(reporter);
}

void ReportScreenCast(const std::string& line)
{
    ScreenCastReporter report;
    {
        std::lock_guard hold(g_reporterLock);
        report = g_reporter;
    }
    if (report)
        report(line);
    else
        std::fprintf(stderr, "screen cast: %s\n", line.c_str());
}

namespace {

void InitPipeWire()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Pictures bigger than this are refused: a stream's size comes from another process.
constexpr uint32_t kMostSide = 16384;

} // namespace

struct PipeWireVideoStream::Impl {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};

    // The negotiated format, written on the loop's thread.
    spa_video_format format = SPA_VIDEO_FORMAT_UNKNOWN;
    uint32_t negotiatedWidth = 0;
    uint32_t negotiatedHeight = 0;
    bool streaming = false;
    bool closing = false; // our own end of the stream is no failure to tell

    mutable std::mutex lock;
    std::condition_variable arrived;
    std::vector<uint8_t> frame; // the newest picture, 32-bit rows top-down, packed
    int width = 0;
    int height = 0;
    bool rgbOrder = false; // bytes R, G, B, x (else B, G, R, x)
    bool failed = false;
    uint64_t pictures = 0;

    void Fail(const char* why)
    {
        {
            std::lock_guard hold(lock);
            if (failed)
                return;
            failed = true;
        }
        ReportScreenCast(std::string("the stream ended: ") + (why ? why : "no reason given"));
        arrived.notify_all();
    }

    static void OnCoreError(void* data, uint32_t id, int seq, int res, const char* message)
    {
        if (id == PW_ID_CORE)
            static_cast<Impl*>(data)->Fail(message ? message : spa_strerror(res));
    }

    static void OnStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error)
    {
        Impl* self = static_cast<Impl*>(data);
        if (self->closing)
            return;
        if (state == PW_STREAM_STATE_ERROR) {
            self->Fail(error);
        } else if (state == PW_STREAM_STATE_STREAMING || state == PW_STREAM_STATE_PAUSED) {
            self->streaming = true;
        } else if (state == PW_STREAM_STATE_UNCONNECTED && self->streaming) {
            self->Fail("the source went away");
        }
    }

    static void OnParamChanged(void* data, uint32_t id, const spa_pod* param)
    {
        Impl* self = static_cast<Impl*>(data);
        if (!param || id != SPA_PARAM_Format)
            return;
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        self->format = info.format;
        self->negotiatedWidth = info.size.width;
        self->negotiatedHeight = info.size.height;
        // Pictures in memory the process can read, never device buffers.
        uint8_t buffer[256];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        pw_stream_update_params(self->stream, params, 1);
    }

    static void OnProcess(void* data)
    {
        Impl* self = static_cast<Impl*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(self->stream);
        if (!b)
            return;
        // Only the newest waiting picture counts.
        while (pw_buffer* next = pw_stream_dequeue_buffer(self->stream)) {
            pw_stream_queue_buffer(self->stream, b);
            b = next;
        }
        self->Take(b->buffer);
        pw_stream_queue_buffer(self->stream, b);
    }

    void Take(const spa_buffer* buffer)
    {
        const bool bgr = format == SPA_VIDEO_FORMAT_BGRx || format == SPA_VIDEO_FORMAT_BGRA;
        const bool rgb = format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
        if ((!bgr && !rgb) || !buffer || buffer->n_datas < 1)
            return;
        if (auto* header = static_cast<const spa_meta_header*>(
                spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header))))
            if (header->flags & SPA_META_HEADER_FLAG_CORRUPTED)
                return;
        const spa_data& d = buffer->datas[0];
        if (!d.data || !d.chunk || (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
            return;
        const uint32_t w = negotiatedWidth, h = negotiatedHeight;
        if (w == 0 || h == 0 || w > kMostSide || h > kMostSide)
            return;
        const uint64_t row = uint64_t(w) * 4;
        const uint64_t stride = d.chunk->stride > 0 ? uint64_t(d.chunk->stride) : row;
        const uint64_t offset = d.chunk->offset;
        // Every row read must lie inside the buffer the other process filled.
        if (stride < row || offset + stride * (h - 1) + row > d.maxsize)
            return;
        const uint8_t* src = static_cast<const uint8_t*>(d.data) + offset;
        {
            std::lock_guard hold(lock);
            frame.resize(static_cast<size_t>(row * h));
            for (uint32_t y = 0; y < h; ++y)
                std::copy_n(src + stride * y, row, frame.data() + row * y);
            width = static_cast<int>(w);
            height = static_cast<int>(h);
            rgbOrder = rgb;
            ++pictures;
        }
        arrived.notify_all();
    }
};

namespace {

const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = &PipeWireVideoStream::Impl::OnCoreError;
    return e;
}();

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = &PipeWireVideoStream::Impl::OnStateChanged;
    e.param_changed = &PipeWireVideoStream::Impl::OnParamChanged;
    e.process = &PipeWireVideoStream::Impl::OnProcess;
    return e;
}();

} // namespace

PipeWireVideoStream::PipeWireVideoStream() : m_impl(std::make_unique<Impl>()) {}

PipeWireVideoStream::~PipeWireVideoStream()
{
    Impl& s = *m_impl;
    if (!s.loop)
        return;
    pw_thread_loop_lock(s.loop);
    s.closing = true;
    if (s.stream)
        pw_stream_destroy(s.stream);
    if (s.core)
        pw_core_disconnect(s.core);
    pw_thread_loop_unlock(s.loop);
    pw_thread_loop_stop(s.loop);
    if (s.context)
        pw_context_destroy(s.context);
    pw_thread_loop_destroy(s.loop);
}

bool PipeWireVideoStream::Connect(int fd, uint32_t node)
{
    InitPipeWire();
    Impl& s = *m_impl;
    s.loop = pw_thread_loop_new("velmo-screen", nullptr);
    if (!s.loop) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    if (!s.context || pw_thread_loop_start(s.loop) < 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    pw_thread_loop_lock(s.loop);
    s.core = fd >= 0 ? pw_context_connect_fd(s.context, fd, nullptr, 0) : pw_context_connect(s.context, nullptr, 0);
    bool ok = s.core != nullptr;
    if (ok) {
        pw_core_add_listener(s.core, &s.coreListener, &kCoreEvents, &s);
        s.stream = pw_stream_new(s.core, "Velmo screen",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        ok = s.stream != nullptr;
    }
    if (ok) {
        pw_stream_add_listener(s.stream, &s.streamListener, &kStreamEvents, &s);
        spa_rectangle defSize{1280, 720}, minSize{1, 1}, maxSize{kMostSide, kMostSide};
        spa_fraction defRate{30, 1}, minRate{0, 1}, maxRate{240, 1};
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                                   SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defRate, &minRate, &maxRate)));
        ok = pw_stream_connect(s.stream, PW_DIRECTION_INPUT, node,
                               static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                               params, 1) >= 0;
    }
    pw_thread_loop_unlock(s.loop);
    if (!ok)
        ReportScreenCast("the PipeWire connection failed");
    return ok;
}

bool PipeWireVideoStream::WaitForPicture(int ms)
{
    Impl& s = *m_impl;
    std::unique_lock hold(s.lock);
    return s.arrived.wait_for(hold, std::chrono::milliseconds(ms), [&] { return s.failed || s.pictures > 0; }) &&
           !s.failed;
}

bool PipeWireVideoStream::Failed() const
{
    std::lock_guard hold(m_impl->lock);
    return m_impl->failed;
}

bool PipeWireVideoStream::Size(int& width, int& height) const
{
    std::lock_guard hold(m_impl->lock);
    if (m_impl->failed || m_impl->pictures == 0)
        return false;
    width = m_impl->width;
    height = m_impl->height;
    return true;
}

uint64_t PipeWireVideoStream::Pictures() const
{
    std::lock_guard hold(m_impl->lock);
    return m_impl->pictures;
}

bool PipeWireVideoStream::Copy(LONG x, LONG y, LONG width, LONG height, BYTE* dst) const
{
    const Impl& s = *m_impl;
    std::lock_guard hold(s.lock);
    if (s.failed || s.pictures == 0 || width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > s.width ||
        y + height > s.height)
        return false;
    if (!dst)
        return true;
    const int srcStride = s.width * 4;
    const uint8_t* src = s.frame.data() + static_cast<size_t>(y) * srcStride + static_cast<size_t>(x) * 4;
    const int dstStride = static_cast<int>(((static_cast<DWORD>(width) * 24 + 31) / 32) * 4);
    // 32-bit rows top-down -> 24-bit BGR rows bottom-up (a negative height reads upwards). libyuv's
    // "ARGB" is B, G, R, A in memory; R, G, B, x pictures go through its RAW writer, which swaps the
    // outer bytes back.
    if (s.rgbOrder)
        libyuv::ARGBToRAW(src, srcStride, dst, dstStride, static_cast<int>(width), -static_cast<int>(height));
    else
        libyuv::ARGBToRGB24(src, srcStride, dst, dstStride, static_cast<int>(width), -static_cast<int>(height));
    return true;
}

} // namespace video
