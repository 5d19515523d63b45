// The main window's popup menus as the user would see them: each menu shown is read through the menu
// tracker of the offscreen platform, one line per item, and kept for the test.
#pragma once

#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"

#include "model/GlobalParams.h"
#include "platform/ui/Menu.h"
#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace apptest {

using Lines = std::vector<std::string>;

// One line per item: "id text", a submenu as "> text" with its items indented, a separator "-";
// then " ~" disabled, " *" checked, " !" default.
inline void Describe(const win::ui::Menu& menu, const std::string& indent, Lines& out)
{
    using namespace win::ui;
    for (const MenuItem& item : menu.items) {
        if (item.flags & MF_SEPARATOR) {
            out.push_back(indent + "-");
            continue;
        }
        std::string line = indent + (item.popup ? "> " : std::to_string(item.id) + " ") + win::Utf16ToUtf8(item.text);
        if (item.flags & (MF_GRAYED | MF_DISABLED))
            line += " ~";
        if (item.flags & MF_CHECKED)
            line += " *";
        if (item.flags & MF_DEFAULT)
            line += " !";
        out.push_back(line);
        if (item.popup)
            Describe(*item.popup, indent + "  ", out);
    }
}

// A main window whose menus are read instead of shown; `pick` is the command the user chooses.
class MenusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.Create());
        dlg = host.MainDlg();
        win::ui::SetMenuTracker([this](const win::ui::Menu& menu, POINT) {
            Lines lines;
            Describe(menu, "", lines);
            shown.push_back(lines);
            return pick;
        });
    }
    void TearDown() override
    {
        win::ui::SetMenuTracker(nullptr);
        CGlobalParams::GetInstance()->m_bParlorEnabled = 1;
    }
    // The lines of the menu `id` shown now; empty when nothing showed.
    Lines Show(UINT id, int grayed = -1, HWND source = nullptr, HWND owner = nullptr)
    {
        shown.clear();
        dlg->ShowPopupMenu(id, 10, 10, 10, 10, source, grayed, owner, 0);
        return shown.empty() ? Lines{} : shown.back();
    }

    UserFolders user{"vm"};
    CMainDlgHost host{nullptr, nullptr};
    CVelmoDlg* dlg = nullptr;
    std::vector<Lines> shown;
    UINT_PTR pick = 0;
};

} // namespace apptest
