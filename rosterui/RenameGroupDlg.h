// The rename-group window (module 19): the group's name in an edit; OK moves every contact of the
// group to the new name, one roster update a contact through the main XMPP context, and has the main
// window regroup its tree. An empty or unchanged name changes nothing.
#pragma once

#include "rosterui/ContactEditDlg.h"

class CRenameGroupDlg : public CContactEditDlg {
public:
    static constexpr UINT IDD = 6099;

    explicit CRenameGroupDlg(std::u16string group, win::ui::Window* parent = nullptr);
    const std::u16string& GetGroupName() const { return m_sGroup; }

protected:
    Texts GetTexts() const override;
    BOOL OnInitDialog() override;
    void Apply() override;

private:
    std::u16string m_sGroup;
};
