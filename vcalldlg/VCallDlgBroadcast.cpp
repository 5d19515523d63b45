// The call window's broadcast link: the link the service gave for the call, shown in the add-to-call
// panel with the ribbon marking the broadcast as running.
#include "vcalldlg/VCallDlg.h"

#include "rosterui/AddContactsDlg.h"
#include "vcall/ui/Ribbon.h"

void CVCallDlg::OnBroadcastLink(const std::u16string& link)
{
    if (m_pRibbon)
        m_pRibbon->SetBroadcasting(true);
    ShowAddToCallPanel(CAddContactsDlg::PAGE_BROADCAST_LINK, nullptr, link);
}
