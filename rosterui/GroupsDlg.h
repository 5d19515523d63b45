// The groups window (module 17): makes a group (opened with an empty name) or edits one (opened with
// its name). The user names the group and ticks its contacts among all contacts of the list; OK puts
// the ticked contacts in the group under that name and takes the others out of it, hands every
// contact whose groups changed to the main XMPP context in one groups update, and has the main window
// regroup its tree. An empty name changes nothing.
#pragma once

#include "rosterui/ContactCheckList.h"
#include "rosterui/ContactEditDlg.h"

class CGroupsDlg : public CContactEditDlg {
public:
    static constexpr UINT IDD = 6087;
    static constexpr UINT IDC_CONTACTS = 6005;
    static constexpr int kDlgHeight = 360;

    explicit CGroupsDlg(std::u16string group, win::ui::Window* parent = nullptr);
    const std::u16string& GetGroupName() const { return m_sGroup; }
    CContactCheckList& Contacts() { return m_list; }

protected:
    Texts GetTexts() const override;
    BOOL OnInitDialog() override;
    void Apply() override;

private:
    std::u16string m_sGroup;
    CContactCheckList m_list;
};
