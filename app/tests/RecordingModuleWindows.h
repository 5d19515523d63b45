// Module windows for the main window's tests: a pop-up and a call notification that record what the
// main window handed them, and the base of the tests' call windows.
#pragma once

#include "app/ModuleWindows.h"
#include "model/GUIUsers.h"
#include "platform/ui/Window.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace apptest {

// One request to open a module window: the module, its users' names (a comma between two), its
// object and extra values.
struct ModuleRequest {
    int module;
    std::u16string users;
    DWORD object, extra;
    bool operator==(const ModuleRequest&) const = default;
};
inline void PrintTo(const ModuleRequest& r, std::ostream* os)
{
    *os << "{" << r.module << ", \"" << std::string(r.users.begin(), r.users.end()) << "\", " << r.object << ", "
        << r.extra << "}";
}

// A watcher of ShowModule's requests (ModuleFactories::watchModuleRequest) that appends each to `out`.
inline std::function<void(int, CGUIUsers*, DWORD, DWORD)> RecordModuleRequests(std::vector<ModuleRequest>& out)
{
    return [&out](int module, CGUIUsers* users, DWORD object, DWORD extra) {
        std::u16string names;
        for (size_t i = 0; users && i < users->GetCount(); ++i)
            names += (names.empty() ? u"" : u",") + users->GetAt(i)->GetUserName();
        out.push_back({module, names, object, extra});
    };
}

// A pop-up that records what it was handed and shows its window.
struct RecordingPopup : CModulePopup {
    RecordingPopup(int slot = 0, int displayMs = 0, bool held = false) : slot(slot), displayMs(displayMs), held(held) {}
    win::ui::Window* Window() override { return &window; }
    int Slot() const override { return slot; }
    bool IsHovered() const override { return hovered; }
    int Result() const override { return result; }
    void Start(int k, const std::u16string& a, const std::u16string& t, DWORD x, bool rtl) override
    {
        kind = k;
        address = a;
        text = t;
        attached = x;
        rightToLeft = rtl;
        window.show();
    }
    win::ui::Window window;
    int slot, displayMs;
    bool held;
    bool hovered = false;
    int kind = -1;
    std::u16string address, text;
    DWORD attached = 0;
    bool rightToLeft = false;
    // The user's choice the pop-up reports when it goes (-1: none, it timed out).
    int result = -1;
};

struct RecordingNotification : CModuleCallNotification {
    win::ui::Window* Window() override { return &window; }
    int Kind() const override { return kind; }
    void SetLinkEnabled(bool on) override { link = on; }
    void SetKind(int k, const std::u16string& t) override
    {
        kind = k;
        text = t;
    }
    bool Create(win::ui::Window* o) override
    {
        owner = o;
        return true;
    }
    win::ui::Window window;
    int kind = -1;
    bool link = false;
    std::u16string text;
    win::ui::Window* owner = nullptr;
};

// A call window that is up, with its window of class W; the tests' call windows add what they record.
template <class W = win::ui::Window>
struct UpCallWindow : CModuleCallWindow {
    win::ui::Window* Window() override { return &window; }
    void SetUsers(CGUIUsers*) override {}
    void SetSecondUsers(CGUIUsers*) override {}
    void SetRoom(CConnectToRoom*) override {}
    bool HasWindow() override { return true; }
    bool Create() override { return true; }
    void AddAlert(int, bool) override {}
    void ForwardDialerCountry(int) override {}
    W window;
};

} // namespace apptest
