#include "platform/ui/GuiLoopFactory.h"

#include "platform/ui/HeadlessLoop.h"
#include "platform/ui/QtLoop.h"

namespace win::ui {

const char* GuiLoopKindName(GuiLoopKind kind) { return kind == GuiLoopKind::Qt ? "Qt" : "Headless"; }

std::unique_ptr<IGuiLoop> MakeGuiLoop(GuiLoopKind kind)
{
    if (kind == GuiLoopKind::Qt)
        return std::make_unique<QtLoop>(); // refuses to start without the process's Qt application object
    return std::make_unique<HeadlessLoop>();
}

} // namespace win::ui
