// The delete-group window (module 20): asks whether the group goes; Yes takes the group off every
// contact in it, hands them to the main XMPP context in one groups update and has the main window
// regroup its tree. The contacts themselves stay on the list. The main window asks the open window
// for its group (GetGroupName).
#pragma once

#include "rosterui/ContactEditDlg.h"

class CDeleteGroupDlg : public CContactEditDlg {
public:
    static constexpr UINT IDD = 6112;

    explicit CDeleteGroupDlg(std::u16string group, win::ui::Window* parent = nullptr);
    const std::u16string& GetGroupName() const { return m_sGroup; }

protected:
    Texts GetTexts() const override;
    void Apply() override;

private:
    std::u16string m_sGroup;
};
