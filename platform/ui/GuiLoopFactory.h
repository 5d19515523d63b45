// Picks a GUI loop by kind: the programs and tools that run without a window system and the tests
// that run the same code on both loops.
#pragma once

#include "platform/ui/GuiLoop.h"

#include <memory>

namespace win::ui {

enum class GuiLoopKind { Headless, Qt };

const char* GuiLoopKindName(GuiLoopKind kind);

// A loop of `kind` bound to the calling thread. A Qt loop needs the process's Qt application object
// made first: the program makes its QApplication before its GUI loop (windows need one), tests without
// windows call QtLoop::EnsureApplication.
std::unique_ptr<IGuiLoop> MakeGuiLoop(GuiLoopKind kind);

} // namespace win::ui
