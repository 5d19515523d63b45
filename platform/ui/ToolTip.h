// Tool tips: a small top-level window that shows a tool's text while the pointer is in the tool's
// rectangle of its owner window. The owner feeds its mouse moves (RelayEvent); the tip shows at once
// over an active tool and hides elsewhere. Skinned controls use one tool, id 1, through HoverTool and
// LeaveTool. Texts are shown as the plain text they are (never as markup); a CR LF pair breaks the
// line. GUI thread only.
#pragma once

#include "platform/ui/TreeCtrl.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QObject;

namespace win::ui {

class ToolTipCtrl;

inline constexpr DWORD TTS_ALWAYSTIP = 0x01, TTS_NOPREFIX = 0x02;
inline constexpr UINT TTM_ACTIVATE = 0x0401, TTM_RELAYEVENT = 0x0407, TTM_SETMAXTIPWIDTH = 0x0418;
inline constexpr int TTN_FIRST = -520;
inline constexpr int TTN_NEEDTEXTW = TTN_FIRST - 10;

// A tool found under the pointer by its window's hit test, its text asked for later (TTN_NEEDTEXTW).
struct TOOLINFOW {
    HWND hwnd = nullptr;
    UINT_PTR uId = 0;
    RECT rect{};
};

// TTN_NEEDTEXTW: the tool's id in hdr.idFrom; the answer points lpszText at text that lives on
// (a buffer of the window's own), or fills szText.
struct NMTTDISPINFOW {
    NMHDR hdr;
    const char16_t* lpszText = nullptr;
    char16_t szText[80]{};
    ToolTipCtrl* tip = nullptr; // the tip asking: SetMaxTipWidth is TTM_SETMAXTIPWIDTH
};

// Copies `text` into `buffer` of `capacity` units (the terminator included) whole or cut at a
// character boundary, never splitting a surrogate pair; answers the units copied.
size_t CopyTipText(std::u16string_view text, char16_t* buffer, size_t capacity);

class ToolTipCtrl {
public:
    ToolTipCtrl();
    ~ToolTipCtrl();
    ToolTipCtrl(const ToolTipCtrl&) = delete;
    ToolTipCtrl& operator=(const ToolTipCtrl&) = delete;

    // Makes the tip window for tools of `owner` (TTS_ styles); false when made already or no owner.
    bool Create(Window* owner, DWORD style);
    bool IsCreated() const { return m_owner != nullptr; }
    DWORD GetStyle() const { return m_style; }

    // Adds the tool, or gives an existing one of the id its new rectangle (client coordinates of the
    // owner) and text.
    void AddTool(UINT id, const RECT& rect, const std::u16string& text);
    void DelTool(UINT id);
    bool HasTool(UINT id) const;
    std::u16string GetToolText(UINT id) const;
    RECT GetToolRect(UINT id) const;

    void Activate(bool active);
    bool IsActive() const { return m_active; }
    // Keeps the tip above other windows without moving it.
    void SetTopmost();
    bool IsTopmost() const { return m_topmost; }
    // A mouse message of the owner at a client point: the tip shows over an active tool, else hides.
    void RelayEvent(UINT message, POINT client);
    // Longer texts wrap at `width` pixels (0: no wrapping).
    void SetMaxTipWidth(int width);
    // The tip's text laid out right to left (WS_EX_LAYOUTRTL), for right-to-left UI languages.
    void SetRightToLeft(bool on);
    bool IsRightToLeft() const { return m_rtl; }
    int GetMaxTipWidth() const { return m_maxWidth; }
    // Whether the tip shows now, and its text.
    bool IsShown() const;
    std::u16string ShownText() const;

    // The hover tip of a skinned control: made with TTS_ALWAYSTIP (plus `extraStyle`) on first use;
    // tool 1 over `rect` with `text`, activated, topmost without moving, the move relayed. An empty
    // text deletes tool 1.
    void HoverTool(Window* owner, const RECT& rect, const std::u16string& text, POINT client, DWORD extraStyle = 0);
    // The pointer left the control: tool 1 is deleted.
    void LeaveTool();

private:
    struct Tool {
        UINT id;
        RECT rect;
        std::u16string text;
    };
    Tool* Find(UINT id);
    const Tool* Find(UINT id) const;
    void Hide();

    Window* m_owner = nullptr;
    // Hides the tip when the pointer leaves, the owner is pressed or hides, or its window moves,
    // resizes or changes state: the owner relays only its mouse moves, and none comes meanwhile.
    std::unique_ptr<QObject> m_ownerWatch;
    DWORD m_style = 0;
    bool m_active = false;
    bool m_topmost = false;
    std::vector<Tool> m_tools;
    std::unique_ptr<QLabel> m_tip;
    UINT m_shown = 0; // the tool shown, 0 for none
    int m_maxWidth = 0;
    bool m_rtl = false;
    void SetTipText(const std::u16string& text);
};

} // namespace win::ui
