// Small controls the dialogs use as they are: the search box with its "Find..." cue (CEditFind), the
// dark edit with a two-colour border (CEditExt), the tab button that acts on button-down
// (CTabBtn), the dark picture static (CIconStatic) and the camera placeholder built on it
// (CCameraPreviewIconStatic), and the vertical level meter of stacked segments (CPeakMeter).
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/BitmapCore.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Window.h"

#include <string>

class CEditFind : public win::ui::Edit {
public:
    CEditFind();
    // The window text, or "" while it shows the cue text.
    std::u16string GetSearchText() const;
    const std::u16string& GetCueText() const { return m_strCueText; }

    DECLARE_MESSAGE_MAP()

protected:
    void PreSubclassWindow() override;
    LRESULT OnSetFocus(WPARAM, LPARAM);
    LRESULT OnKillFocus(WPARAM, LPARAM);
    LRESULT OnEnable(WPARAM, LPARAM);
    LRESULT OnCtlColor(WPARAM, LPARAM);
    LRESULT OnNcCalcSize(WPARAM, LPARAM);
    LRESULT OnNcPaint(WPARAM, LPARAM);

    std::u16string m_strCueText;
    GdiTFont m_font;
    GdiTBrush m_brBack;
};

class CEditExt : public win::ui::Edit {
public:
    CEditExt();

    COLORREF m_crBack = 0x3F3F3F;
    COLORREF m_crText = 0xFFFFFF;
    COLORREF m_crOuterBorder = 0x797979;
    COLORREF m_crInnerBorder = 0x3F3F3F;
    bool m_bLtrOnly = true;

    DECLARE_MESSAGE_MAP()

protected:
    void PreSubclassWindow() override;
    LRESULT OnCtlColor(WPARAM, LPARAM);
    LRESULT OnNcCalcSize(WPARAM, LPARAM);
    LRESULT OnNcPaint(WPARAM, LPARAM);

    GdiTFont m_font;
    GdiTBrush m_brBack;
};

class CTabBtn : public CBtnEx {
public:
    // A four-frame strip (normal, hover, selected, disabled); the look state is kept.
    void SetImage(UINT pngId, int x, int y, bool toggle) override;
    // The owner marks the current tab.
    void SetSelected(bool selected);
    bool IsSelected() const { return m_bPressed; }
    int GetLook() const { return m_nLook; }

    DECLARE_MESSAGE_MAP()

protected:
    void DrawButton(HDC dc) override;
    void OnLButtonDown(UINT flags, POINT pt);
    void OnMouseMove(UINT flags, POINT pt);
    void SetLook(int look);

    int m_nLook = 0; // 0 normal, 1 hover, 2 selected
};

class CIconStatic : public win::ui::Window {
public:
    CIconStatic();
    // A shown child of `parent` at `rect`.
    BOOL Create(const RECT& rect, win::ui::Window* parent, UINT id);

    int m_nPictureX = 53;
    int m_nPictureY = 17;
    BitmapCore m_Picture;

    DECLARE_MESSAGE_MAP()

protected:
    virtual void Draw(HDC dc);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
};

class CCameraPreviewIconStatic : public CIconStatic {
public:
    CCameraPreviewIconStatic();
    // "Camera is in use" (set) or "No preview" (clear), translated.
    void SetCameraInUse(int inUse);
    int IsCameraInUse() const { return m_nCameraInUse; }
    const std::u16string& GetText() const { return m_strText; }

protected:
    void Draw(HDC dc) override;

    int m_nCameraInUse = 0;
    std::u16string m_strText;
};

class CPeakMeter : public win::ui::Window {
public:
    CPeakMeter();
    // A shown child of `parent` at `rect`; -1 from WM_CREATE fails it.
    BOOL Create(const RECT& rect, win::ui::Window* parent, UINT id);
    // How many segments are lit for the level.
    int LitSegments() const;
    int GetSegmentCount() const { return m_nSegments; }

    int m_nMin = 0;
    int m_nMax = 99;
    int m_nLevel = 13;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnMove(WPARAM, LPARAM);

    int m_nSegments = 1;
    GdiTBrush m_brUnlit;
    GdiTBrush m_brLit;
    GdiTPen m_penBorder;
};
