// The telephone keypad of the dialer panel: twelve image keys, "1" to "9", "*", "0" and "#". A key
// inserts its character into the panel's number edit where the caret was and plays the key's dial
// tone; a keypad without a panel only plays the tones. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "platform/ui/Window.h"

#include <array>

class CDialerDlg;

class CDialerKeypadDlg : public win::ui::Dialog {
public:
    static constexpr UINT kTemplateId = 16010;
    static constexpr int kFirstKeyId = 16019, kKeyCount = 12;
    static constexpr COLORREF kBack = 0x353535;

    // One key: its control id, text, image strip, sound name and id, and place in the keypad.
    struct Key {
        int id;
        const char16_t* text;
        UINT image;
        const char16_t* soundName;
        UINT soundId;
        int x, y, width, height;
    };
    static const std::array<Key, kKeyCount>& Keys();

    // `dialer` (not owned; may be null) hears the keys.
    explicit CDialerKeypadDlg(CDialerDlg* dialer);

    // The keypad as a child of `parent`; not shown.
    BOOL Create(win::ui::Window* parent);
    CBtnEx& GetKey(int index) { return m_keys[static_cast<size_t>(index)]; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT OnEraseBkgnd(HDC dc);
    void OnKey(UINT id);

private:
    CDialerDlg* m_pDialer;
    std::array<CBtnEx, kKeyCount> m_keys;
};
