#include "platform/video/DeviceNotify.h"

#include "platform/win/Text.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace video {
namespace {

std::u16string Widen(const std::string& s) { return win::Utf8ToUtf16(s); }

std::string Clean(std::string s, bool lower)
{
    for (char& c : s) {
        if (c == '#' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
        else if (lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string Attr(udev_device* d, const char* name)
{
    const char* v = d ? udev_device_get_sysattr_value(d, name) : nullptr;
    std::string s = v ? v : "";
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    return s;
}

std::string Prop(udev_device* d, const char* name)
{
    const char* v = d ? udev_device_get_property_value(d, name) : nullptr;
    return v ? v : "";
}

void Fill(udev_device* dev, CameraNodeInfo& out)
{
    out = {};
    out.name = Attr(dev, "name");
    out.index = Attr(dev, "index");
    if (out.index.empty())
        out.index = "0";
    udev_device* intf = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_interface");
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
    if (intf && usb) {
        out.usb = true;
        out.vendorId = Attr(usb, "idVendor");
        out.productId = Attr(usb, "idProduct");
        out.serial = Attr(usb, "serial");
        out.interfaceNumber = Attr(intf, "bInterfaceNumber");
        const char* sys = udev_device_get_sysname(usb);
        out.port = sys ? sys : "";
    } else {
        out.port = Prop(dev, "ID_PATH");
        if (out.port.empty()) {
            const char* sys = udev_device_get_sysname(dev);
            out.port = sys ? sys : "";
        }
    }
}

// ---- subscribers and the monitor ----------------------------------------------------------------

class Monitor {
public:
    Monitor()
    {
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_udev = udev_new();
        if (m_udev)
            m_mon = udev_monitor_new_from_netlink(m_udev, "udev");
        if (m_mon && (udev_monitor_filter_add_match_subsystem_devtype(m_mon, "video4linux", nullptr) < 0 ||
                      udev_monitor_filter_add_match_subsystem_devtype(m_mon, "sound", nullptr) < 0 ||
                      udev_monitor_enable_receiving(m_mon) < 0)) {
            udev_monitor_unref(m_mon);
            m_mon = nullptr;
        }
        if (!m_mon || m_wake < 0)
            return;
        RememberPresent();
        m_thread = std::thread([this] { Run(); });
    }
    ~Monitor()
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            (void)!write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        if (m_mon)
            udev_monitor_unref(m_mon);
        if (m_udev)
            udev_unref(m_udev);
        if (m_wake >= 0)
            close(m_wake);
    }
    bool Running() const { return m_thread.joinable(); }

private:
    // A removed node is gone from sysfs: its name comes from what was seen while it existed.
    void RememberPresent()
    {
        udev_enumerate* e = udev_enumerate_new(m_udev);
        if (!e)
            return;
        udev_enumerate_add_match_subsystem(e, "video4linux");
        udev_enumerate_scan_devices(e);
        for (udev_list_entry* it = udev_enumerate_get_list_entry(e); it; it = udev_list_entry_get_next(it)) {
            if (udev_device* d = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(it))) {
                NameOfVideo(d);
                udev_device_unref(d);
            }
        }
        udev_enumerate_unref(e);
    }

    std::u16string NameOfVideo(udev_device* d)
    {
        const char* sp = udev_device_get_syspath(d);
        const std::string syspath = sp ? sp : "";
        CameraNodeInfo info;
        Fill(d, info);
        const std::u16string name = MakeCameraDevicePath(info, kVideoInterfaceClass);
        m_names[syspath] = name;
        return name;
    }

    void Handle(udev_device* d)
    {
        const char* action = udev_device_get_action(d);
        const char* subsystem = udev_device_get_subsystem(d);
        const char* sysname = udev_device_get_sysname(d);
        const char* syspath = udev_device_get_syspath(d);
        if (!action || !subsystem || !sysname || !syspath)
            return;
        const bool add = std::strcmp(action, "add") == 0;
        if (!add && std::strcmp(action, "remove") != 0)
            return;
        DeviceChange c;
        c.arrival = add;
        if (std::strcmp(subsystem, "video4linux") == 0) {
            c.deviceClass = DeviceClass::Video;
            if (add) {
                c.name = NameOfVideo(d);
            } else {
                auto it = m_names.find(syspath);
                if (it == m_names.end())
                    return; // never seen: nothing could have listed it
                c.name = it->second;
                m_names.erase(it);
            }
        } else if (std::strcmp(subsystem, "sound") == 0 && std::strncmp(sysname, "card", 4) == 0) {
            c.deviceClass = DeviceClass::Audio;
            c.name = Widen(syspath);
        } else {
            return;
        }
        RaiseDeviceChange(c);
    }

    void Run()
    {
        const int fd = udev_monitor_get_fd(m_mon);
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (p[1].revents)
                return;
            if (p[0].revents & POLLIN) {
                if (udev_device* d = udev_monitor_receive_device(m_mon)) {
                    Handle(d);
                    udev_device_unref(d);
                }
            } else if (p[0].revents) {
                return;
            }
        }
    }

    int m_wake = -1;
    udev* m_udev = nullptr;
    udev_monitor* m_mon = nullptr;
    std::map<std::string, std::u16string> m_names; // monitor thread (and the constructor)
    std::thread m_thread;
};

std::mutex g_listLock;     // guards g_handlers and g_monitor
std::recursive_mutex g_callLock; // one delivery at a time; held while handlers run
std::map<int, DeviceChangeHandler> g_handlers;
std::unique_ptr<Monitor> g_monitor;
int g_nextId = 1;

} // namespace

std::u16string MakeCameraDevicePath(const CameraNodeInfo& n, const char16_t* interfaceClass)
{
    std::string head, instance;
    if (n.usb) {
        head = "usb#vid_" + Clean(n.vendorId, true) + "&pid_" + Clean(n.productId, true);
        if (!n.interfaceNumber.empty())
            head += "&mi_" + Clean(n.interfaceNumber, true);
        instance = Clean(n.serial.empty() ? n.port : n.serial, false);
    } else {
        head = "v4l2#" + Clean(n.name.empty() ? std::string("camera") : n.name, false);
        instance = Clean(n.port, false);
    }
    instance += "&" + Clean(n.index.empty() ? std::string("0") : n.index, false);
    return u"\\\\?\\" + Widen(head) + u"#" + Widen(instance) + u"#" + interfaceClass + u"\\global";
}

std::u16string VideoInterfaceName(const std::u16string& devicePath)
{
    const size_t last = devicePath.rfind(u'#');
    if (last == std::u16string::npos)
        return devicePath;
    return devicePath.substr(0, last) + u"#" + kVideoInterfaceClass + u"\\global";
}

bool ReadCameraNodeInfo(const std::string& sysname, CameraNodeInfo& out)
{
    udev* u = udev_new();
    if (!u)
        return false;
    udev_device* d = udev_device_new_from_subsystem_sysname(u, "video4linux", sysname.c_str());
    if (d) {
        Fill(d, out);
        udev_device_unref(d);
    }
    udev_unref(u);
    return d != nullptr;
}

int SubscribeDeviceChanges(DeviceChangeHandler handler)
{
    std::lock_guard lock(g_listLock);
    const int id = g_nextId++;
    g_handlers.emplace(id, std::move(handler));
    if (!g_monitor)
        g_monitor = std::make_unique<Monitor>();
    return id;
}

void UnsubscribeDeviceChanges(int id)
{
    std::unique_ptr<Monitor> stopping;
    {
        std::lock_guard call(g_callLock); // a running delivery ends first
        std::lock_guard lock(g_listLock);
        g_handlers.erase(id);
        if (g_handlers.empty())
            stopping = std::move(g_monitor);
    }
    stopping.reset(); // joins the monitor thread outside the locks it takes
}

void RaiseDeviceChange(const DeviceChange& change)
{
    std::lock_guard call(g_callLock);
    std::map<int, DeviceChangeHandler> handlers;
    {
        std::lock_guard lock(g_listLock);
        handlers = g_handlers;
    }
    for (auto& [id, h] : handlers)
        if (h)
            h(change);
}

bool DeviceMonitorRunning()
{
    std::lock_guard lock(g_listLock);
    return g_monitor && g_monitor->Running();
}

} // namespace video
