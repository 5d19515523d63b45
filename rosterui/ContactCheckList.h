// A list of contacts with a check box each, for the contact-list windows that pick contacts (the
// groups window, the send-contact-list window): each row shows the contact's name; the list keeps a
// reference on every contact it shows. GUI thread only.
#pragma once

#include "guiutils/CheckedListCtrl.h"
#include "model/GUIUsers.h"

#include <vector>

class CContactCheckList : public CCheckedListCtrl {
public:
    static constexpr int kRowHeight = 24;

    CContactCheckList() { m_nItemHeight = kRowHeight; }
    ~CContactCheckList() override;

    // A child of `parent` at `rect`, set up and shown.
    void Make(win::ui::Window* parent, const RECT& rect, UINT id);
    // Appends a row for the contact.
    void AddContact(CGUIUser* contact, bool checked);
    CGUIUser* ContactAt(int row) const;
    int CountRows() const { return static_cast<int>(m_rows.size()); }
    // The ticked contacts, keyed by user name.
    CObjPtr<CGUIUsers> GetChecked() const;

protected:
    void DrawRowContent(HDC dc, int row, const RECT& content) override;

private:
    std::vector<CObjPtr<CGUIUser>> m_rows; // by item data
};
