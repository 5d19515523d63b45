// Owning wrappers of one GDI font, pen or brush: made in the constructor, deleted with the wrapper.
// A handle that could not be made leaves the wrapper empty; selecting an empty wrapper selects nothing.
#pragma once

#include "platform/ui/gdi/Gdi.h"

#include <string>

template <typename Handle> class GdiTObject {
public:
    GdiTObject(const GdiTObject&) = delete;
    GdiTObject& operator=(const GdiTObject&) = delete;
    ~GdiTObject() { DeleteObject(m_hObject); }

    Handle GetSafeHandle() const { return m_hObject; }
    operator Handle() const { return m_hObject; }
    // Takes `handle` in place of the current object, which is deleted.
    void Attach(Handle handle)
    {
        if (m_hObject && m_hObject != handle)
            DeleteObject(m_hObject);
        m_hObject = handle;
    }

protected:
    explicit GdiTObject(Handle handle) : m_hObject(handle) {}
    Handle m_hObject;
};

class GdiTFont : public GdiTObject<HFONT> {
public:
    // `style` bits: 1 bold, 2 italic, 4 underline, 8 strike-out. The face is cut to 31 characters.
    GdiTFont(const std::u16string& face, int pixelHeight, int style);
    // "Arial" with an output quality (PROOF_QUALITY, CLEARTYPE_QUALITY).
    GdiTFont(int pixelHeight, int style, BYTE quality);
    explicit GdiTFont(const LOGFONTW& font);

    LOGFONTW GetLogFont() const;
    // The LOGFONT of a style, as the constructors make it.
    static LOGFONTW MakeLogFont(const std::u16string& face, int pixelHeight, int style, BYTE quality);
};

class GdiTPen : public GdiTObject<HPEN> {
public:
    GdiTPen(COLORREF color, int width);
    int Width() const;
};

class GdiTBrush : public GdiTObject<HBRUSH> {
public:
    explicit GdiTBrush(COLORREF color);
    explicit GdiTBrush(HBITMAP pattern);
};
