#include "AddInviteDlgs/AddFriendsSignIn.h"

#include "AddInviteDlgs/BrowserFacebookDlg.h"
#include "AddInviteDlgs/BrowserMailDlg.h"
#include "AddInviteDlgs/BrowserTwitterDlg.h"

int RunAddFriendsSignInPage(win::ui::Window* hub, int row, const std::u16string& startAddress)
{
    switch (row) {
    case 0: {
        CBrowserFacebookDlg dlg(hub);
        return dlg.DoModal();
    }
    case 1: {
        CBrowserTwitterDlg dlg(hub);
        return dlg.DoModal();
    }
    case 2:
    case 3:
    case 4: {
        CBrowserMailDlg dlg(hub, startAddress, row - 2);
        return dlg.DoModal();
    }
    default:
        return win::ui::IDCANCEL;
    }
}
