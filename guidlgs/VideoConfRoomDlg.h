// The "Video chat rooms" notice, run modally by the main window: kind 0 the room is full (with its
// number of people), kind 1 the room is not activated (with the link to the room settings page the
// sign-in reply named), kind 2 the user is already in another room. OK and Enter end it with IDOK, the
// caption's close with IDCANCEL. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"

#include <string>

class CVideoConfRoomDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 6744;
    static constexpr UINT IDC_ROOM_OK = 6745;
    static constexpr UINT kButtonStrip = 2017;
    static constexpr int kStripCell = 58, kBodyWidth = 342, kBodyHeight = 164, kShortBodyHeight = 134;
    static constexpr int kKindFull = 0, kKindInactive = 1, kKindOtherRoom = 2;
    static constexpr COLORREF kBodyColour = 0xF0F0F0;

    CVideoConfRoomDlg(win::ui::Window* parent, int kind, int count);
    ~CVideoConfRoomDlg() override;

    int GetKind() const { return m_nKind; }
    // The texts the window shows, in order (translated and formatted).
    std::u16string MainText() const;
    std::u16string SecondText() const;
    // The link's rectangle in client coordinates; empty without a link.
    RECT LinkRect() const { return m_rcLink; }
    CBtnEx& OkButton() { return m_btnOK; }
    int BodyHeight() const { return m_nKind == kKindOtherRoom ? kShortBodyHeight : kBodyHeight; }

    void OnLangChanged() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    void OnOkButton();

private:
    void ApplyTexts();
    void PlaceLink();
    RECT BodyRect(int left, int top, int right, int bottom) const;

    const int m_nKind;
    const int m_nCount;
    RECT m_rcLink{};
    CBtnEx m_btnOK;
};
