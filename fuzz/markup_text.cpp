// The markup drawer over catalogue texts: any UTF-16 text is tokenised and drawn in a small memory DC
// with formats taken from the input, so that no text can crash it, hang it or grow a font beyond bounds;
// or drawn the way the windows draw texts (CDCEx::DrawText: markup or plain, with a background).
#include "guiutils/DCEx.h"
#include "guiutils/MarkupText.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HDC Canvas()
{
    static HDC dc = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_markup_text";
        static char* argv[] = {name, nullptr};
        static QGuiApplication* app = new QGuiApplication(argc, argv);
        (void)app;
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = 64;
        bi.bmiHeader.biHeight = 32;
        bi.bmiHeader.biBitCount = 24;
        HDC d = CreateCompatibleDC(nullptr);
        SelectObject(d, CreateDIBSection(d, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0));
        return d;
    }();
    return dc;
}

} // namespace

// fontconfig keeps its configuration until the process ends (the application object is never
// destroyed here); that is not a leak of the drawer's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    // The first two bytes choose the format flags and the way of drawing, the rest is the text.
    static const UINT kFlags[] = {DT_CENTER, DT_VCENTER, DT_SINGLELINE, DT_WORDBREAK, DT_END_ELLIPSIS, DT_WORD_ELLIPSIS};
    UINT format = 0;
    for (int i = 0; i < 6; ++i)
        if (data[0] & (1 << i))
            format |= kFlags[i];
    const int width = 1 + data[1] % 64;
    std::u16string text((size - 2) / 2, u'\0');
    std::memcpy(text.data(), data + 2, text.size() * 2);
    const RECT rect{0, 0, width, 32};
    if (data[0] & 0x40) {
        GdiTFont font(u"Tahoma", 11, data[1] & 1);
        CDCEx(Canvas()).DrawText(text, font, rect, format, RGB(0, 0, 0), (data[0] & 0x80) ? RGB(1, 2, 3) : CLR_INVALID);
        return 0;
    }
    MarkupText m;
    m.Parse(text);
    m.Draw(Canvas(), rect, format);
    return 0;
}
