// The fonts of the render engines' captions and overlays: "Tahoma" or bold "Arial" with a size in
// pixels. The system's font configuration stands in its usual faces for the two names.
#pragma once

#include <QFont>

#include <optional>

class GdiplusFontHolder {
public:
    // Style bits as the engines pass them.
    enum Style : int { kRegular = 0, kBold = 1, kItalic = 2, kUnderline = 4, kStrikeout = 8 };

    // Replaces the held font by "Tahoma" of `emSize` pixels in `style`.
    void CreatePixelFont(float emSize, int style);
    // Replaces the held font by bold "Arial" of `emSize` pixels.
    void CreateBoldArialFont(float emSize);
    void Release() { m_Font.reset(); }

    bool HasFont() const { return m_Font.has_value(); }
    // The held font; a default font when none is held.
    QFont GetFont() const { return m_Font.value_or(QFont()); }

private:
    void Make(const char* family, float emSize, int style);
    std::optional<QFont> m_Font;
};
