#include "platform/ui/GuiLoop.h"

#include <atomic>

namespace win::ui {

namespace {
std::atomic<IGuiLoop*> g_processLoop{nullptr};
} // namespace

IGuiLoop* ProcessGuiLoop() { return g_processLoop.load(std::memory_order_acquire); }
void SetProcessGuiLoop(IGuiLoop* loop) { g_processLoop.store(loop, std::memory_order_release); }

} // namespace win::ui
