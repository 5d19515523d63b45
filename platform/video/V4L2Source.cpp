#include "platform/video/V4L2Source.h"

#include "platform/video/DeviceNotify.h"
#include "platform/video/Source.h"

#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace video {
namespace {

constexpr CLSID CLSID_V4L2Source = MakeGuid("0E3B7C14-9A62-4F5D-8B1E-27C4D6A9F305");

int Ioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = v4l2_ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

std::u16string WidenDeviceText(const std::string& s)
{
    std::u16string out;
    for (unsigned char c : s)
        out.push_back(c < 0x80 ? c : u'?');
    return out;
}

GUID SubtypeOfPixelFormat(uint32_t pf)
{
    switch (pf) {
    case V4L2_PIX_FMT_YUYV:
        return MEDIASUBTYPE_YUY2;
    case V4L2_PIX_FMT_MJPEG:
        return MEDIASUBTYPE_MJPG;
    case V4L2_PIX_FMT_YUV420:
        return MEDIASUBTYPE_I420;
    default:
        return GUID_NULL;
    }
}

uint32_t PixelFormatOfSubtype(const GUID& s)
{
    if (s == MEDIASUBTYPE_YUY2)
        return V4L2_PIX_FMT_YUYV;
    if (s == MEDIASUBTYPE_MJPG)
        return V4L2_PIX_FMT_MJPEG;
    if (s == MEDIASUBTYPE_I420 || s == MEDIASUBTYPE_IYUV)
        return V4L2_PIX_FMT_YUV420;
    return 0;
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            v4l2_close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool IsCaptureDevice(int fd, v4l2_capability& cap)
{
    std::memset(&cap, 0, sizeof cap);
    if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0)
        return false;
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

using Capability = CCaptureStream::Capability;

std::vector<Capability> Capabilities(int fd)
{
    std::vector<Capability> out;
    v4l2_fmtdesc fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (fmt.index = 0; Ioctl(fd, VIDIOC_ENUM_FMT, &fmt) == 0; ++fmt.index) {
        const GUID subtype = SubtypeOfPixelFormat(fmt.pixelformat);
        if (subtype == GUID_NULL)
            continue;
        v4l2_frmsizeenum size{};
        size.pixel_format = fmt.pixelformat;
        for (size.index = 0; Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break; // stepwise sizes: the camera names no sizes of its own
            const LONG w = static_cast<LONG>(size.discrete.width), h = static_cast<LONG>(size.discrete.height);
            if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
                continue;
            REFERENCE_TIME shortest = 0, longest = 0;
            v4l2_frmivalenum iv{};
            iv.pixel_format = fmt.pixelformat;
            iv.width = size.discrete.width;
            iv.height = size.discrete.height;
            for (iv.index = 0; Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
                const v4l2_fract f = iv.type == V4L2_FRMIVAL_TYPE_DISCRETE ? iv.discrete : iv.stepwise.min;
                if (f.denominator == 0)
                    continue;
                const REFERENCE_TIME t = static_cast<REFERENCE_TIME>(f.numerator) * 10000000 / f.denominator;
                if (t <= 0)
                    continue;
                shortest = shortest == 0 ? t : std::min(shortest, t);
                longest = std::max(longest, t);
                if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                    break;
            }
            if (shortest == 0)
                shortest = longest = 333333;
            VIDEO_STREAM_CONFIG_CAPS caps;
            caps.MinOutputWidth = caps.MaxOutputWidth = w;
            caps.MinOutputHeight = caps.MaxOutputHeight = h;
            caps.MinFrameInterval = shortest;
            caps.MaxFrameInterval = longest;
            out.emplace_back(MakeVideoType(subtype, w, h, shortest), caps);
        }
    }
    return out;
}

// The capture pin: the device is opened when the pin goes active and closed when it goes inactive.
class CV4L2Pin final : public CCaptureStream {
public:
    CV4L2Pin(CSource* filter, std::string node, std::vector<Capability> caps)
        : CCaptureStream(u"Capture", filter, std::move(caps)), m_node(std::move(node))
    {
    }
    ~CV4L2Pin() override { Close(); }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        const auto v = Current().VideoInfo();
        if (!v || !IsSaneBitmapHeader(v->bmiHeader))
            return E_FAIL;
        ALLOCATOR_PROPERTIES want = *request;
        want.cBuffers = std::max<LONG>(want.cBuffers, 3);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, static_cast<LONG>(v->bmiHeader.biSizeImage));
        ALLOCATOR_PROPERTIES actual;
        const HRESULT hr = allocator->SetProperties(&want, &actual);
        return FAILED(hr) ? hr : actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
    }

    HRESULT Active() override
    {
        CAutoLock lock(*m_pLock);
        const HRESULT hr = Open();
        if (FAILED(hr))
            return hr;
        return CCaptureStream::Active();
    }
    HRESULT Inactive() override
    {
        CAutoLock lock(*m_pLock);
        if (m_wake >= 0) {
            const uint64_t one = 1;
            (void)!write(m_wake, &one, sizeof one);
        }
        const HRESULT hr = CCaptureStream::Inactive();
        Close();
        return hr;
    }

protected:
    HRESULT FillBuffer(IMediaSample* sample, std::stop_token stop) override
    {
        if (!WaitUntilRunning(stop))
            return E_ABORT;
        for (;;) {
            pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return E_FAIL;
            }
            if (stop.stop_requested() || (p[1].revents & POLLIN))
                return E_ABORT;
            if (!(p[0].revents & POLLIN))
                return (p[0].revents & (POLLERR | POLLHUP)) ? E_FAIL : E_ABORT;
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            if (Ioctl(m_fd, VIDIOC_DQBUF, &b) < 0) {
                if (errno == EAGAIN)
                    continue;
                return E_FAIL;
            }
            const bool fits = b.index < m_buffers.size() && b.bytesused <= m_buffers[b.index].second &&
                              static_cast<LONG>(b.bytesused) <= sample->GetSize() &&
                              (Current().subtype == MEDIASUBTYPE_MJPG || b.bytesused == m_frameBytes);
            if (fits) {
                BYTE* data = nullptr;
                sample->GetPointer(&data);
                std::memcpy(data, m_buffers[b.index].first, b.bytesused);
                sample->SetActualDataLength(static_cast<LONG>(b.bytesused));
            }
            Ioctl(m_fd, VIDIOC_QBUF, &b);
            if (!fits)
                continue; // a short or oversized frame from the driver is dropped
            const REFERENCE_TIME now = static_cast<REFERENCE_TIME>(b.timestamp.tv_sec) * 10000000 +
                                       static_cast<REFERENCE_TIME>(b.timestamp.tv_usec) * 10;
            if (m_first < 0)
                m_first = now;
            REFERENCE_TIME start = now - m_first, end = start + m_interval;
            sample->SetTime(&start, &end);
            LONGLONG ms = start / 10000, me = ms + 1;
            sample->SetMediaTime(&ms, &me);
            sample->SetSyncPoint(TRUE);
            return S_OK;
        }
    }

private:
    HRESULT Open()
    {
        const auto v = Current().VideoInfo();
        if (!v)
            return E_FAIL;
        m_fd = v4l2_open(m_node.c_str(), O_RDWR | O_NONBLOCK);
        if (m_fd < 0)
            return HRESULT_DEVICE_NOT_READY;
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = static_cast<uint32_t>(v->bmiHeader.biWidth);
        f.fmt.pix.height = static_cast<uint32_t>(std::abs(v->bmiHeader.biHeight));
        f.fmt.pix.pixelformat = PixelFormatOfSubtype(Current().subtype);
        f.fmt.pix.field = V4L2_FIELD_ANY;
        if (m_wake < 0 || Ioctl(m_fd, VIDIOC_S_FMT, &f) < 0 ||
            f.fmt.pix.width != static_cast<uint32_t>(v->bmiHeader.biWidth)) {
            Close();
            return E_FAIL;
        }
        m_frameBytes = SubtypeImageSize(Current().subtype, v->bmiHeader.biWidth, std::abs(v->bmiHeader.biHeight));
        m_interval = v->AvgTimePerFrame > 0 ? v->AvgTimePerFrame : 333333;
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe.numerator = static_cast<uint32_t>(m_interval);
        parm.parm.capture.timeperframe.denominator = 10000000;
        Ioctl(m_fd, VIDIOC_S_PARM, &parm); // a camera without rate control keeps its own
        v4l2_requestbuffers req{};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(m_fd, VIDIOC_REQBUFS, &req) < 0 || req.count == 0) {
            Close();
            return E_FAIL;
        }
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (Ioctl(m_fd, VIDIOC_QUERYBUF, &b) < 0) {
                Close();
                return E_FAIL;
            }
            void* p = v4l2_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, b.m.offset);
            if (p == MAP_FAILED) {
                Close();
                return E_FAIL;
            }
            m_buffers.emplace_back(static_cast<BYTE*>(p), b.length);
            if (Ioctl(m_fd, VIDIOC_QBUF, &b) < 0) {
                Close();
                return E_FAIL;
            }
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(m_fd, VIDIOC_STREAMON, &type) < 0) {
            Close();
            return E_FAIL;
        }
        m_first = -1;
        return S_OK;
    }

    void Close()
    {
        if (m_fd >= 0) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
            for (auto& [p, n] : m_buffers)
                v4l2_munmap(p, n);
            m_buffers.clear();
            v4l2_close(m_fd);
            m_fd = -1;
        }
        if (m_wake >= 0) {
            close(m_wake);
            m_wake = -1;
        }
    }

    std::string m_node;
    int m_fd = -1;
    int m_wake = -1;
    std::vector<std::pair<BYTE*, size_t>> m_buffers;
    DWORD m_frameBytes = 0;
    REFERENCE_TIME m_interval = 333333;
    REFERENCE_TIME m_first = -1;
};

class CV4L2Source final : public CSource {
public:
    CV4L2Source(std::string node, std::vector<Capability> caps, const std::u16string& name)
        : CSource(name.c_str(), CLSID_V4L2Source)
    {
        AddPin(new CV4L2Pin(this, std::move(node), std::move(caps)));
    }
};

} // namespace

std::vector<Capability> QueryV4L2Capabilities(const std::string& node)
{
    Fd fd(v4l2_open(node.c_str(), O_RDWR | O_NONBLOCK));
    v4l2_capability cap;
    if (fd.fd < 0 || !IsCaptureDevice(fd.fd, cap))
        return {};
    return Capabilities(fd.fd);
}

IBaseFilter* CreateV4L2Source(const std::string& node, const std::u16string& name)
{
    auto caps = QueryV4L2Capabilities(node);
    if (caps.empty())
        return nullptr;
    auto* f = new CV4L2Source(node, std::move(caps), name);
    f->AddRef();
    return f;
}

std::vector<VideoDeviceMoniker> EnumV4L2Devices()
{
    std::vector<std::string> nodes;
    if (DIR* d = opendir("/dev")) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "video", 5) == 0)
                nodes.push_back(std::string("/dev/") + e->d_name);
        closedir(d);
    }
    std::sort(nodes.begin(), nodes.end());
    std::vector<VideoDeviceMoniker> out;
    for (const std::string& node : nodes) {
        Fd fd(open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        v4l2_capability cap;
        if (fd.fd < 0 || !IsCaptureDevice(fd.fd, cap))
            continue;
        const std::string card(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
        CameraNodeInfo info;
        const std::string sysname = node.substr(std::strlen("/dev/"));
        if (!ReadCameraNodeInfo(sysname, info)) {
            // Without sysfs: the bus position the driver reports stands for the port.
            info.name = card;
            info.port = std::string(reinterpret_cast<const char*>(cap.bus_info),
                                    strnlen(reinterpret_cast<const char*>(cap.bus_info), sizeof cap.bus_info));
        }
        VideoDeviceMoniker m;
        m.DevicePath = MakeCameraDevicePath(info, kCaptureInterfaceClass);
        m.FriendlyName = WidenDeviceText(card);
        m.BindToObject = [node, name = m.FriendlyName](IBaseFilter** out) -> HRESULT {
            if (!out)
                return E_POINTER;
            *out = CreateV4L2Source(node, name);
            return *out ? S_OK : HRESULT_DEVICE_NOT_READY;
        };
        out.push_back(std::move(m));
    }
    return out;
}

} // namespace video
