#include "recording/stream/GdiplusFontHolder.h"

#include <QString>

#include <algorithm>
#include <cmath>

void GdiplusFontHolder::Make(const char* family, float emSize, int style)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(std::max(1, int(std::lround(emSize))));
    font.setBold((style & kBold) != 0);
    font.setItalic((style & kItalic) != 0);
    font.setUnderline((style & kUnderline) != 0);
    font.setStrikeOut((style & kStrikeout) != 0);
    m_Font = font;
}

void GdiplusFontHolder::CreatePixelFont(float emSize, int style) { Make("Tahoma", emSize, style); }

void GdiplusFontHolder::CreateBoldArialFont(float emSize) { Make("Arial", emSize, kBold); }
