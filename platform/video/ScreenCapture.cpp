#include "platform/video/ScreenCapture.h"

#include "platform/video/PortalScreenCast.h"

#include <libyuv/convert_from_argb.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <mutex>

namespace video {

namespace {

// Xlib reports protocol errors through one process-wide handler; a failed request of a grabber only
// makes that call fail, it never ends the process.
thread_local int t_xError = 0;

int OnXError(Display*, XErrorEvent* event)
{
    t_xError = event->error_code ? event->error_code : 1;
    return 0;
}

int OnXIOError(Display*) { return 0; }

void InstallErrorHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(OnXError);
        XSetIOErrorHandler(OnXIOError);
    });
}

std::u16string Widen(const char* text)
{
    std::u16string out;
    for (const char* p = text; p && *p; ++p)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return out;
}

class CX11ScreenGrabber final : public IScreenGrabber {
public:
    explicit CX11ScreenGrabber(Display* display) : m_display(display)
    {
        // A server that goes away marks the connection dead instead of ending the process.
        XSetIOErrorExitHandler(m_display, &CX11ScreenGrabber::OnConnectionLost, this);
        m_root = DefaultRootWindow(m_display);
        int event = 0, error = 0;
        m_fixes = XFixesQueryExtension(m_display, &event, &error);
        if (m_fixes) {
            int major = 1, minor = 0;
            m_fixes = XFixesQueryVersion(m_display, &major, &minor) && major >= 1;
        }
    }

    ~CX11ScreenGrabber() override
    {
        ReleaseSurface();
        if (!m_dead)
            XSync(m_display, False); // finds out whether the server is still there
        if (!m_dead) {
            XCloseDisplay(m_display);
            return;
        }
        // Xlib's close of a connection whose server went away can block for good on the display's
        // lock; the connection's memory is kept instead (a few kilobytes per lost server).
        static std::mutex lock;
        static std::vector<Display*> lost;
        std::lock_guard hold(lock);
        lost.push_back(m_display);
    }

    bool GetMonitors(std::vector<ScreenMonitor>& out) override
    {
        out.clear();
        if (m_dead)
            return false;
        int count = 0;
        XRRMonitorInfo* list = XRRGetMonitors(m_display, m_root, True, &count);
        if (m_dead || !list)
            return false;
        for (int i = 0; i < count; ++i) {
            ScreenMonitor m;
            if (char* name = XGetAtomName(m_display, list[i].name)) {
                m.deviceName = Widen(name);
                XFree(name);
            }
            m.rect = {list[i].x, list[i].y, list[i].x + list[i].width, list[i].y + list[i].height};
            m.work = m.rect;
            m.primary = list[i].primary != 0;
            out.push_back(std::move(m));
        }
        XRRFreeMonitors(list);
        return !m_dead;
    }

    bool GetDesktopRect(ScreenRect& out) override
    {
        if (m_dead)
            return false;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, m_root, &attributes) || m_dead)
            return false;
        out = {attributes.x, attributes.y, attributes.x + attributes.width, attributes.y + attributes.height};
        return true;
    }

    bool CreateSurface(LONG width, LONG height) override
    {
        ReleaseSurface();
        if (m_dead || width < 16 || height < 16 || !XShmQueryExtension(m_display))
            return false;
        Screen* screen = DefaultScreenOfDisplay(m_display);
        m_image = XShmCreateImage(m_display, DefaultVisualOfScreen(screen), DefaultDepthOfScreen(screen), ZPixmap,
                                  nullptr, &m_shm, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!m_image)
            return false;
        if (m_image->bits_per_pixel != 32) { // the conversion reads 32-bit pixels only
            ReleaseSurface();
            return false;
        }
        m_shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(m_image->bytes_per_line) * m_image->height, IPC_CREAT | 0600);
        if (m_shm.shmid < 0) {
            ReleaseSurface();
            return false;
        }
        void* memory = shmat(m_shm.shmid, nullptr, 0);
        if (memory == reinterpret_cast<void*>(-1)) {
            shmctl(m_shm.shmid, IPC_RMID, nullptr);
            m_shm.shmid = -1;
            ReleaseSurface();
            return false;
        }
        m_shm.shmaddr = m_image->data = static_cast<char*>(memory);
        m_shm.readOnly = False;
        t_xError = 0;
        const bool attached = XShmAttach(m_display, &m_shm) && (XSync(m_display, False), !m_dead && t_xError == 0);
        // The segment disappears with its last user: the server's attachment or ours.
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
        m_attached = attached;
        if (!attached) {
            ReleaseSurface();
            return false;
        }
        m_width = width;
        m_height = height;
        return true;
    }

    void ReleaseSurface() override
    {
        if (m_attached && !m_dead) {
            XShmDetach(m_display, &m_shm);
            XSync(m_display, False);
        }
        m_attached = false;
        if (m_shm.shmaddr && m_shm.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(m_shm.shmaddr);
        m_shm = XShmSegmentInfo{};
        m_shm.shmid = -1;
        if (m_image) {
            m_image->data = nullptr; // the shared segment, already detached
            XDestroyImage(m_image);
            m_image = nullptr;
        }
        m_width = m_height = 0;
    }

    bool GrabRaw(LONG x, LONG y) override
    {
        if (m_dead || !m_attached)
            return false;
        t_xError = 0;
        return XShmGetImage(m_display, m_root, m_image, x, y, AllPlanes) && !m_dead && t_xError == 0;
    }

    bool Grab(LONG x, LONG y, BYTE* dst) override
    {
        if (!GrabRaw(x, y))
            return false;
        const DWORD row = ((static_cast<DWORD>(m_width) * 24 + 31) / 32) * 4;
        // 32-bit BGRX rows top-down -> 24-bit BGR rows bottom-up (a negative height reads upwards).
        libyuv::ARGBToRGB24(reinterpret_cast<const uint8_t*>(m_image->data), m_image->bytes_per_line, dst,
                            static_cast<int>(row), static_cast<int>(m_width), -static_cast<int>(m_height));
        DrawPointer(x, y, dst);
        return true;
    }

private:
    static void OnConnectionLost(Display*, void* self)
    {
        static_cast<CX11ScreenGrabber*>(self)->m_dead = true;
    }

    void DrawPointer(LONG x, LONG y, BYTE* dst)
    {
        if (!m_fixes || m_dead)
            return;
        XFixesCursorImage* cursor = XFixesGetCursorImage(m_display);
        if (!cursor)
            return;
        m_cursor.resize(static_cast<size_t>(cursor->width) * cursor->height);
        for (size_t i = 0; i < m_cursor.size(); ++i)
            m_cursor[i] = static_cast<uint32_t>(cursor->pixels[i]); // one pixel per long
        BlendPointer(m_cursor.data(), cursor->width, cursor->height, cursor->x - cursor->xhot - x,
                     cursor->y - cursor->yhot - y, dst, m_width, m_height);
        XFree(cursor);
    }

    Display* m_display;
    Window m_root = 0;
    bool m_fixes = false;
    bool m_dead = false;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shm{0, -1, nullptr, False};
    bool m_attached = false;
    LONG m_width = 0;
    LONG m_height = 0;
    std::vector<uint32_t> m_cursor;
};

} // namespace

void BlendPointer(const uint32_t* argb, int pw, int ph, LONG x, LONG y, BYTE* dst, LONG width, LONG height)
{
    const DWORD row = ((static_cast<DWORD>(width) * 24 + 31) / 32) * 4;
    for (int py = 0; py < ph; ++py) {
        const LONG ty = y + py;
        if (ty < 0 || ty >= height)
            continue;
        BYTE* line = dst + static_cast<size_t>(height - 1 - ty) * row;
        for (int px = 0; px < pw; ++px) {
            const LONG tx = x + px;
            if (tx < 0 || tx >= width)
                continue;
            const uint32_t p = argb[static_cast<size_t>(py) * pw + px];
            const uint32_t a = p >> 24;
            if (a == 0)
                continue;
            BYTE* out = line + static_cast<size_t>(tx) * 3;
            const uint32_t keep = 255 - a; // premultiplied source: src + dst x (1 - alpha)
            out[0] = static_cast<BYTE>(std::min<uint32_t>(255, (p & 0xFF) + (out[0] * keep + 127) / 255));
            out[1] = static_cast<BYTE>(std::min<uint32_t>(255, ((p >> 8) & 0xFF) + (out[1] * keep + 127) / 255));
            out[2] = static_cast<BYTE>(std::min<uint32_t>(255, ((p >> 16) & 0xFF) + (out[2] * keep + 127) / 255));
        }
    }
}

std::unique_ptr<IScreenGrabber> OpenScreenGrabber(const char* display)
{
    // On Wayland an X server is XWayland at most, whose root shows none of the native windows.
    if (!display && IsWaylandSession())
        return OpenPortalScreenGrabber();
    InstallErrorHandlers();
    Display* connection = XOpenDisplay(display);
    if (!connection)
        return nullptr;
    return std::make_unique<CX11ScreenGrabber>(connection);
}

} // namespace video
