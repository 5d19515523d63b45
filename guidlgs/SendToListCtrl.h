// The recipient line of the send-contact-list dialog: a one-column report list without header whose
// 35-pixel rows each show a contact ("Suggest friends to" over its name, its picture framed at the
// left) on white. GUI thread only.
#pragma once

#include "guidlgs/ListedUsers.h"
#include "model/BitmapCore.h"
#include "model/GUIUser.h"
#include "platform/ui/ListCtrl.h"

class CSendToListCtrl : public win::ui::ListCtrl {
public:
    static constexpr int kRowHeight = 35;
    static constexpr COLORREF kCaptionText = 0x494949;

    CSendToListCtrl();

    // The report style without header, owner-drawn fixed rows, the row height measured.
    void PreSubclassWindow();
    // A row at the end showing the contact; the row's index. The contact is held while listed.
    int AddUser(CGUIUser* user);
    // The contact of a row; null for a row without one.
    CGUIUser* GetUser(int row) const;
    // The picture of contacts without one of their own (the owner may load another).
    BitmapCore& DefaultPicture() { return m_DefaultPicture; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void DrawItem(HDC dc, int row, const RECT& rect);

private:
    BOOL OnEraseBkgnd(HDC dc);

    BitmapCore m_DefaultPicture;
    CListedUsers m_Users;
};
