// What the main window's side panel and watch-together search share with the rest of the window: the
// program's side-panel pages and the end of the search window when its call window goes.
#pragma once

#include <memory>
#include <string>

namespace win::ui {
class Window;
}
class CModuleRegistry;

// The program's side panel page on `address`, a child of the contact pane `parent`: the page with the
// script bridge (its messages go to `owner`) or a plain embedded browser; null when it could not be
// made.
std::unique_ptr<win::ui::Window> MakeProgramSidePanelPage(win::ui::Window* owner, win::ui::Window* parent,
                                                          const std::u16string& address, bool scriptPage);

// The search window is destroyed when it still has a window, and forgotten.
void DestroyWatchTogetherSearch(CModuleRegistry& modules);
