#include "guidlgs/RecipientDlgs.h"

namespace {
IRecipientDlgsHost* g_host = nullptr; // GUI thread only
}

void SetRecipientDlgsHost(IRecipientDlgsHost* host) { g_host = host; }

int CAddMobileDlg::DoModal() { return g_host ? g_host->RunAddMobile(*this) : win::ui::IDCANCEL; }

int CAddEMailDlg::DoModal() { return g_host ? g_host->RunAddEMail(*this) : win::ui::IDCANCEL; }
