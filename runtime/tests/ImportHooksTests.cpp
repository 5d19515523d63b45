#include "runtime/ImportHooks.h"

#include <gtest/gtest.h>

#include <map>

namespace {

HWND Window(uintptr_t id) { return reinterpret_cast<HWND>(id); }

int Replacement() { return 0; }

// A dialog (1) holding a browser host (2) whose browser window (3) has its own child (4).
const std::map<HWND, HWND> kParents = {{Window(2), Window(1)}, {Window(3), Window(2)}, {Window(4), Window(3)}};

HWND ParentOf(HWND w)
{
    auto it = kParents.find(w);
    return it == kParents.end() ? nullptr : it->second;
}

} // namespace

TEST(ImportHooks, HooksStayUnregistered)
{
    ApiHook hook;
    hook.next = &hook;
    hook.prev = &hook;
    EXPECT_EQ(ApiHookAdd(&hook, "user32.dll", "SetFocus", reinterpret_cast<void*>(&Replacement)), &hook);
    EXPECT_EQ(hook.next, nullptr);
    EXPECT_EQ(hook.prev, nullptr);
    EXPECT_STREQ(hook.moduleName, "user32.dll");
    EXPECT_STREQ(hook.functionName, "SetFocus");
    EXPECT_EQ(hook.replacement, reinterpret_cast<void*>(&Replacement));
    EXPECT_EQ(hook.realFunction, nullptr);
    EXPECT_EQ(ApiHookFirst(), nullptr);
    EXPECT_EQ(ApiHookRemove(&hook), nullptr);

    ApiHook nameless;
    EXPECT_EQ(ApiHookAdd(&nameless, nullptr, "SetFocus", nullptr), &nameless);
    EXPECT_EQ(nameless.functionName, nullptr);
    EXPECT_EQ(ApiHookAdd(nullptr, "user32.dll", "SetFocus", nullptr), nullptr);
    EXPECT_EQ(ApiHookRemove(nullptr), nullptr);
    ApiHookPatchNewModule(nullptr, 2);
    ApiHookPatchAllModules("kernel32.dll", nullptr, nullptr, 0);
}

TEST(ImportHooks, FocusGuardKeepsBrowsersOutsideRegisteredHosts)
{
    ASSERT_EQ(InstallFocusGuard(), 1);
    EXPECT_EQ(InstallFocusGuard(), 1);
    EXPECT_TRUE(IsFocusGuardInstalled());

    // Nothing registered: the browser window may not take the focus; other windows may.
    EXPECT_FALSE(FocusGuardAllowsFocus(Window(3), u"Internet Explorer_Server", ParentOf));
    EXPECT_FALSE(FocusGuardAllowsFocus(Window(3), u"shell docobject view", ParentOf));
    EXPECT_TRUE(FocusGuardAllowsFocus(Window(3), u"Edit", ParentOf));

    // The dialog registers itself: any ancestor counts.
    RegisterBrowserFocusWindow(Window(1));
    EXPECT_TRUE(FocusGuardAllowsFocus(Window(3), u"INTERNET EXPLORER_SERVER", ParentOf));
    UnregisterBrowserFocusWindow(Window(1));

    // The browser window itself being registered is not enough.
    RegisterBrowserFocusWindow(Window(3));
    EXPECT_FALSE(FocusGuardAllowsFocus(Window(3), u"Internet Explorer_Server", ParentOf));
    EXPECT_TRUE(FocusGuardAllowsFocus(Window(4), u"Internet Explorer_Server", ParentOf));
    UnregisterBrowserFocusWindow(Window(3));

    ASSERT_EQ(RemoveFocusGuard(), 1);
    EXPECT_FALSE(IsFocusGuardInstalled());
    EXPECT_TRUE(FocusGuardAllowsFocus(Window(3), u"Internet Explorer_Server", ParentOf));
}

TEST(ImportHooks, UnregisterRemovesEveryEntryOfTheWindow)
{
    RegisterBrowserFocusWindow(Window(10));
    RegisterBrowserFocusWindow(Window(11));
    RegisterBrowserFocusWindow(Window(10));
    EXPECT_EQ(GetBrowserFocusWindows(), (std::vector<HWND>{Window(10), Window(11), Window(10)}));
    UnregisterBrowserFocusWindow(Window(10));
    EXPECT_EQ(GetBrowserFocusWindows(), (std::vector<HWND>{Window(11)}));
    UnregisterBrowserFocusWindow(Window(11));
    EXPECT_TRUE(GetBrowserFocusWindows().empty());
}
