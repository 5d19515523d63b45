// Plain and special edits of the dark look. CEditEx: an edit with the shared "Tahoma" font (bold on
// request) that stays left to right unless its owner clears the flag. CEditPwd: the password edit,
// which takes only letters of any alphabet, digits and (while Num Lock is off) "." and shows no
// context menu. CEditMsgVelmo: the main window's message edit, a CEditMsg that paints its frame and
// cue text its own way and has no Ctrl+A.
#pragma once

#include "guiutils/EditMsg.h"
#include "guiutils/GdiWrappers.h"
#include "platform/ui/Edit.h"

#include <memory>

class CEditEx : public win::ui::Edit {
public:
    explicit CEditEx(bool bold = false);

    bool m_bNoRtl = true;

protected:
    void PreSubclassWindow() override;

    GdiTFont m_font;
};

class CEditPwd : public CEditEx {
public:
    DECLARE_MESSAGE_MAP()

protected:
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT OnRButtonUp(WPARAM, LPARAM) { return 0; }
};

class CEditMsgVelmo : public CEditMsg {
public:
    DECLARE_MESSAGE_MAP()

protected:
    void PreSubclassWindow() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    LRESULT OnNcPaint(WPARAM, LPARAM);
    COLORREF CueColour() const { return IsGrey() ? m_crDisabledText : m_crCueText; }
};
