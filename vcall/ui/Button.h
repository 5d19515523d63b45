// The buttons of the in-call toolbars: a picture strip of five frames (normal, hover, pressed,
// disabled, hover while checked) with an optional caption, the toggle that reports on press, and
// the tool tips the toolbar windows attach to rectangles of their client area. GUI thread only.
#pragma once

#include "vcall/ui/Item.h"

#include <memory>
#include <string>

namespace win::ui {
class ToolTipCtrl;
}

namespace VelmoUI {

class Window;

class Button : public ImageItem {
public:
    enum State { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3, kCheckedHover = 4 };
    static constexpr COLORREF kDisabledColour = 0x353535;

    Button(HWND host, const std::u16string& id, IEvents* events, WORD pictureId);
    Button(HWND host, const std::u16string& id, IEvents* events, WORD pictureId, const std::u16string& caption);

    void Paint(DCHolder& dc) override;
    void OnMouseMove(UINT flags, int x, int y) override;
    void OnLButtonUp(UINT flags, int x, int y) override;
    void OnLButtonDown(UINT flags, int x, int y) override;
    virtual void SetCaption(const std::u16string& caption);

    void SetTextMode(int mode) { m_textMode = mode; }
    void SetTextOffset(int offset) { m_textOffset = offset; }
    void SetFont(int height, int style)
    {
        m_fontHeight = height;
        m_fontStyle = style;
    }
    void SetState(int state);
    void SetEnabled(bool enabled);
    int GetState() const { return m_state; }
    bool IsEnabled() const override { return m_state != kDisabled; }
    void SetImage(WORD pictureId) override;
    const std::u16string& GetCaption() const { return m_caption; }
    bool IsPressed() const { return m_pressed; }
    // The DT_ format the caption is drawn with in `rect` (measured unwrapped in `font`).
    UINT CaptionFormat(HDC dc, HFONT font, RECT& rect) const;

protected:
    void DrawFrame(DCHolder& dc, const BitmapCore& strip) const;
    void DrawCaption(DCHolder& dc) const;

    int m_textOffset = 0;
    bool m_pressed = false;
    int m_textMode = 2;
    std::u16string m_caption;
    int m_fontStyle = 0;
    int m_fontHeight = 11;
    COLORREF m_disabledColour = kDisabledColour;
    int m_state = kNormal;
};

// A toggle: a press inside flips `checked` and reports at once. Outside the ribbon the release
// reports once more, with the same `checked`.
class ClickableButton : public Button {
public:
    ClickableButton(HWND host, const std::u16string& id, IEvents* events, WORD pictureId,
                    const std::u16string& caption = {});

    void OnMouseMove(UINT flags, int x, int y) override;
    void OnLButtonUp(UINT flags, int x, int y) override;
    void OnLButtonDown(UINT flags, int x, int y) override;

    void SetChecked(bool checked);
    bool IsChecked() const { return m_checked; }

private:
    bool IsRibbonItem() const;
    bool m_checked = false;
};

// The tool tips of one toolkit window, one tool per id.
class ToolTip {
public:
    static constexpr int kMaxTipWidth = 300;

    ToolTip();
    ~ToolTip();
    ToolTip(const ToolTip&) = delete;
    ToolTip& operator=(const ToolTip&) = delete;

    // False when `owner` is no toolkit window.
    bool Create(HWND owner);
    // Removes any tool of the id, then adds it over `rect` (owner's client coordinates).
    void AddTool(UINT id, const std::u16string& text, const RECT& rect);
    void RemoveTool(UINT id);
    void UpdateText(UINT id, const std::u16string& text);
    void Close();

    win::ui::ToolTipCtrl* Control() const { return m_ctrl.get(); }
    HWND Owner() const { return m_owner; }

private:
    std::unique_ptr<win::ui::ToolTipCtrl> m_ctrl;
    HWND m_owner = nullptr;
};

} // namespace VelmoUI
