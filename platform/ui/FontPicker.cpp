#include "platform/ui/FontPicker.h"

#include "platform/ui/QtText.h"
#include "platform/ui/Window.h"

#include <QFontDialog>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace win::ui {

namespace {

class QtFontPicker final : public IFontPicker {
public:
    bool PickFont(const FontPickRequest& request, PickedFont& chosen) override
    {
        QFont initial(ToQ(request.initial.face));
        const int dpi = ScreenLogPixelsY();
        if (request.initial.height != 0)
            initial.setPointSizeF(std::abs(request.initial.height) * 72.0 / dpi);
        initial.setBold(request.initial.weight >= 700);
        initial.setItalic(request.initial.italic);
        initial.setUnderline(request.initial.underline);
        bool ok = false;
        QWidget* owner = request.owner ? Window::FromHandle(request.owner) : nullptr;
        // Qt's dialog always offers underline and strike-out: without effects they are not taken.
        const QFont font = QFontDialog::getFont(&ok, initial, owner);
        if (!ok)
            return false;
        int points = font.pointSize() > 0 ? font.pointSize() : static_cast<int>(font.pointSizeF() + 0.5);
        if (request.minPoints > 0)
            points = std::max(points, request.minPoints);
        if (request.maxPoints > 0)
            points = std::min(points, request.maxPoints);
        chosen.face = FromQ(font.family());
        chosen.points = points;
        chosen.height = -static_cast<LONG>((points * dpi + 36) / 72);
        chosen.weight = font.bold() ? 700 : 400;
        chosen.italic = font.italic();
        chosen.underline = request.effects && font.underline();
        return true;
    }
};

QtFontPicker g_qtFontPicker;
IFontPicker* g_fontPicker = nullptr;

} // namespace

IFontPicker& GetFontPicker() { return g_fontPicker ? *g_fontPicker : g_qtFontPicker; }

void SetFontPicker(IFontPicker* picker) { g_fontPicker = picker; }

int ScreenLogPixelsY()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(screen->logicalDotsPerInchY() + 0.5) : 96;
}

} // namespace win::ui
