// Picks a GUI loop by kind: the programs and tools that run without a window system and the tests
// that run the same code on both loops.
#pragma once

#include "platform/ui/GuiLoop.h"

#include <memory>

namespace win::ui {

enum class GuiLoopKind { Headless, Qt };

const char* GuiLoopKindName(GuiLoopKind kind);

// A loop of `kind` bound to the calling thread. For Qt a QCoreApplication is made first when the
// process has no Qt application object yet (call on the main thread then).
std::unique_ptr<IGuiLoop> MakeGuiLoop(GuiLoopKind kind);

} // namespace win::ui
