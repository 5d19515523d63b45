// The skin's colours: a dark window with light text. Every text colour here keeps a contrast of at
// least 4.5:1 on the backgrounds it is drawn on (the pairs below, checked by the tests).
#pragma once

#include <QColor>
#include <QRgb>

#include <cmath>

namespace SkinPalette {

inline constexpr QRgb kWindow = 0xff1b1e23;
inline constexpr QRgb kPanel = 0xff262a31;
inline constexpr QRgb kFace = 0xff343a43;    // button faces
inline constexpr QRgb kBorder = 0xff4a515c;
inline constexpr QRgb kText = 0xffe8eaed;
inline constexpr QRgb kSecondary = 0xffaeb4bd;
inline constexpr QRgb kAccent = 0xff1d6fa5;
inline constexpr QRgb kRed = 0xffb3261e;
inline constexpr QRgb kWhite = 0xffffffff;
// Heading bands of the windows whose own body is light and whose text is black.
inline constexpr QRgb kLight = 0xfff4f6f8;
inline constexpr QRgb kPlate = 0xffe3e7ec; // light button faces, for black text
inline constexpr QRgb kLightEdge = 0xffdde2e8;
inline constexpr QRgb kInk = 0xff262a31;
inline constexpr QRgb kBlack = 0xff000000;

// WCAG's relative luminance and contrast ratio (1 to 21).
inline double Luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct TextPair {
    const char* name;
    QRgb text;
    QRgb back;
};

// Every text colour on every background the skin draws it on.
inline constexpr TextPair kTextPairs[] = {
    {"text on window", kText, kWindow},         {"text on panel", kText, kPanel},
    {"text on face", kText, kFace},             {"secondary on window", kSecondary, kWindow},
    {"secondary on panel", kSecondary, kPanel}, {"white on accent", kWhite, kAccent},
    {"white on red", kWhite, kRed},             {"glyph on face", kText, kFace},            {"black on heading band", kBlack, kLightEdge},
    {"ink on heading band", kInk, kLightEdge},  {"black on light button", kBlack, 0xffcbcfd4},
};

} // namespace SkinPalette
