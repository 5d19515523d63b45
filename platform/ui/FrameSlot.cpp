#include "platform/ui/FrameSlot.h"

#include <map>
#include <mutex>
#include <optional>

namespace win::ui {

namespace {

struct Slot {
    QImage frame;
    std::optional<SIZE> size;
    std::shared_ptr<std::function<void()>> presented;
    HWND parent = nullptr;
};

std::mutex g_lock;
std::map<HWND, Slot>& Slots()
{
    static auto* all = new std::map<HWND, Slot>; // lives to the end of the process
    return *all;
}

} // namespace

void PresentFrame(HWND window, const QImage& frame)
{
    if (!window)
        return;
    std::shared_ptr<std::function<void()>> handler;
    {
        std::lock_guard g(g_lock);
        Slot& slot = Slots()[window];
        slot.frame = frame;
        handler = slot.presented;
    }
    if (handler && *handler)
        (*handler)();
}

QImage LastPresentedFrame(HWND window)
{
    std::lock_guard g(g_lock);
    auto it = Slots().find(window);
    return it == Slots().end() ? QImage() : it->second.frame;
}

void SetFramePresentedHandler(HWND window, std::function<void()> handler)
{
    if (!window)
        return;
    std::lock_guard g(g_lock);
    Slots()[window].presented = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
}

void SetRenderClientSize(HWND window, SIZE size)
{
    if (!window)
        return;
    std::lock_guard g(g_lock);
    Slots()[window].size = size;
}

bool GetRenderClientSize(HWND window, SIZE& size)
{
    std::lock_guard g(g_lock);
    auto it = Slots().find(window);
    if (it == Slots().end() || !it->second.size)
        return false;
    size = *it->second.size;
    return true;
}

void SetRenderParent(HWND window, HWND parent)
{
    if (!window)
        return;
    std::lock_guard g(g_lock);
    Slots()[window].parent = parent;
}

HWND GetRenderParent(HWND window)
{
    std::lock_guard g(g_lock);
    auto it = Slots().find(window);
    return it == Slots().end() ? nullptr : it->second.parent;
}

void ForgetFrameSlot(HWND window)
{
    Slot gone;
    {
        std::lock_guard g(g_lock);
        auto it = Slots().find(window);
        if (it == Slots().end())
            return;
        gone = std::move(it->second);
        Slots().erase(it);
    }
}

} // namespace win::ui
