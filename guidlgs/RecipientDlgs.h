// The two recipient dialogs of the video-message window: adding mobile numbers (`CAddMobileDlg`) and
// choosing e-mail recipients (`CAddEMailDlg`, also the Call Me link's mailing from the contact
// windows). GUI thread only.
#pragma once

#include "guidlgs/AddEMailDlg.h"
#include "guidlgs/AddMobileDlg.h"

// Start-up: the contact windows' e-mail dialog (rosterui/DialerPages.h) becomes `CAddEMailDlg`, and
// the phone book's import `CImportPhoneNumbersDlg`, and the phone book's Outlook check the import's
// Outlook.
void RegisterContactDialogs();
