// Test support: a video source on the session's PipeWire server, standing in for the compositor's
// screen-cast node: a picture whose left half is one colour and right half another, in a 32-bit
// format of the test's choice, 30 times a second. Resize() changes its size the way a monitor's mode
// change does.
#pragma once

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace testsupport {

class PipeWirePattern {
public:
    PipeWirePattern(spa_video_format format, uint32_t width, uint32_t height, uint32_t left, uint32_t right)
        : m_format(format), m_width(width), m_height(height), m_left(left), m_right(right)
    {
        pw_init(nullptr, nullptr);
    }

    ~PipeWirePattern()
    {
        if (!m_loop)
            return;
        pw_thread_loop_lock(m_loop);
        if (m_timer)
            pw_loop_destroy_source(pw_thread_loop_get_loop(m_loop), m_timer);
        if (m_stream)
            pw_stream_destroy(m_stream);
        if (m_core)
            pw_core_disconnect(m_core);
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
        if (m_context)
            pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }

    // Connects to the session's server and waits (bounded) for the node's id; 0 on failure.
    uint32_t Start(int waitMs)
    {
        m_loop = pw_thread_loop_new("test-screen", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        if (!m_context || pw_thread_loop_start(m_loop) < 0)
            return 0;
        pw_thread_loop_lock(m_loop);
        m_core = pw_context_connect(m_context, nullptr, 0);
        if (m_core) {
            m_stream = pw_stream_new(m_core, "test screen",
                                     pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                       PW_KEY_MEDIA_CATEGORY, "Source", nullptr));
            static const pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.state_changed = &PipeWirePattern::OnState;
                e.param_changed = &PipeWirePattern::OnParam;
                return e;
            }();
            pw_stream_add_listener(m_stream, &m_listener, &events, this);
            uint8_t buffer[512];
            const spa_pod* params[1] = {Format(buffer, sizeof(buffer))};
            pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params,
                              1);
            m_timer = pw_loop_add_timer(pw_thread_loop_get_loop(m_loop), &PipeWirePattern::OnTimer, this);
            timespec first{0, 1}, every{0, 33 * 1000 * 1000};
            pw_loop_update_timer(pw_thread_loop_get_loop(m_loop), m_timer, &first, &every, false);
        }
        pw_thread_loop_unlock(m_loop);
        std::unique_lock hold(m_lock);
        m_changed.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return m_node != 0; });
        return m_node;
    }

    // Offers only width x height from now on; the link is negotiated again.
    void Resize(uint32_t width, uint32_t height)
    {
        pw_thread_loop_lock(m_loop);
        m_width = width;
        m_height = height;
        uint8_t buffer[512];
        const spa_pod* params[1] = {Format(buffer, sizeof(buffer))};
        pw_stream_update_params(m_stream, params, 1);
        pw_thread_loop_unlock(m_loop);
    }

    // Pictures sent so far.
    uint64_t Sent() const { return m_sent.load(); }
    // Waits up to `ms` for a picture after the first `count`; the count sent then.
    uint64_t WaitSent(uint64_t count, int ms)
    {
        std::unique_lock hold(m_lock);
        m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_sent.load() > count; });
        return m_sent.load();
    }

private:
    const spa_pod* Format(uint8_t* buffer, size_t size)
    {
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, static_cast<uint32_t>(size));
        spa_rectangle dims{m_width, m_height};
        spa_fraction rate{30, 1};
        return static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(m_format),
            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&dims), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
    }

    static void OnState(void* data, pw_stream_state, pw_stream_state state, const char*)
    {
        auto* self = static_cast<PipeWirePattern*>(data);
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
            std::lock_guard hold(self->m_lock);
            self->m_node = pw_stream_get_node_id(self->m_stream);
            self->m_changed.notify_all();
        }
    }

    static void OnParam(void* data, uint32_t id, const spa_pod* param)
    {
        auto* self = static_cast<PipeWirePattern*>(data);
        if (!param || id != SPA_PARAM_Format)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        self->m_sentWidth = info.size.width;
        self->m_sentHeight = info.size.height;
        const int stride = static_cast<int>(info.size.width * 4);
        uint8_t buffer[256];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_Int(4),
            SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(stride * static_cast<int>(info.size.height)), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemPtr)))};
        pw_stream_update_params(self->m_stream, params, 1);
    }

    static void OnTimer(void* data, uint64_t)
    {
        auto* self = static_cast<PipeWirePattern*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(self->m_stream);
        if (!b)
            return;
        spa_data& d = b->buffer->datas[0];
        const uint32_t w = self->m_sentWidth, h = self->m_sentHeight;
        const uint32_t stride = w * 4;
        if (d.data && w && h && stride * h <= d.maxsize) {
            auto* p = static_cast<uint8_t*>(d.data);
            if (self->m_row.size() != stride) {
                const bool rgb = self->m_format == SPA_VIDEO_FORMAT_RGBx || self->m_format == SPA_VIDEO_FORMAT_RGBA;
                self->m_row.resize(stride);
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t c = x < w / 2 ? self->m_left : self->m_right;
                    uint8_t* px = self->m_row.data() + x * 4;
                    const uint8_t r = c >> 16, g = c >> 8, bl = c;
                    px[0] = rgb ? r : bl;
                    px[1] = g;
                    px[2] = rgb ? bl : r;
                    px[3] = 255;
                }
            }
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(p + y * stride, self->m_row.data(), stride);
            d.chunk->offset = 0;
            d.chunk->size = stride * h;
            d.chunk->stride = static_cast<int32_t>(stride);
        }
        pw_stream_queue_buffer(self->m_stream, b);
        if (d.data && w && h) {
            std::lock_guard hold(self->m_lock);
            ++self->m_sent;
            self->m_changed.notify_all();
        }
    }

    spa_video_format m_format;
    uint32_t m_width, m_height;
    uint32_t m_left, m_right;
    uint32_t m_sentWidth = 0, m_sentHeight = 0;
    std::vector<uint8_t> m_row; // one row of the picture, made for the size sent
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook m_listener{};
    spa_source* m_timer = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint32_t m_node = 0;
    std::atomic<uint64_t> m_sent{0};
};

} // namespace testsupport
