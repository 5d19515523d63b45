#include "platform/ui/WindowClass.h"

#include <map>
#include <mutex>

namespace win::ui {

namespace {

constexpr DWORD kErrorClassAlreadyExists = 1410;
constexpr DWORD kErrorClassDoesNotExist = 1411;

struct Registry {
    std::mutex lock;
    std::map<std::u16string, WindowClass> classes;
};

Registry& Classes()
{
    static Registry r;
    return r;
}

} // namespace

bool RegisterWindowClass(const WindowClass& cls)
{
    if (cls.name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Registry& r = Classes();
    std::lock_guard<std::mutex> g(r.lock);
    if (!r.classes.emplace(cls.name, cls).second) {
        SetLastError(kErrorClassAlreadyExists);
        return false;
    }
    return true;
}

bool UnregisterWindowClass(const std::u16string& name)
{
    Registry& r = Classes();
    std::lock_guard<std::mutex> g(r.lock);
    if (r.classes.erase(name) == 0) {
        SetLastError(kErrorClassDoesNotExist);
        return false;
    }
    return true;
}

std::optional<WindowClass> FindWindowClass(const std::u16string& name)
{
    Registry& r = Classes();
    std::lock_guard<std::mutex> g(r.lock);
    const auto it = r.classes.find(name);
    if (it == r.classes.end())
        return std::nullopt;
    return it->second;
}

} // namespace win::ui
