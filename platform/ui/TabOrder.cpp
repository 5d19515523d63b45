#include "platform/ui/TabOrder.h"

#include "platform/ui/Window.h"

namespace win::ui {

void SetTabOrder(std::initializer_list<Window*> chain)
{
    Window* previous = nullptr;
    for (Window* next : chain) {
        if (!next)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, next);
        previous = next;
    }
}

} // namespace win::ui
