#include "guidlgs/RecipientDlgs.h"

#include "guidlgs/ImportPhoneNumbersDlg.h"
#include "guidlgs/OutlookObjectModel.h"
#include "rosterui/DialerPages.h"
#include "rosterui/PhoneBookMngmntDlg.h"

namespace {
IRecipientDlgsHost* g_host = nullptr; // GUI thread only

class CContactEMailDialog : public IAddEMailDialog {
public:
    CContactEMailDialog(win::ui::Window* parent, CGUIUsers* users, int mode) : m_dlg(parent, CObjPtr<CGUIUsers>(users), mode) {}
    int DoModal() override { return m_dlg.DoModal(); }

private:
    CAddEMailDlg m_dlg;
};
} // namespace

void SetRecipientDlgsHost(IRecipientDlgsHost* host) { g_host = host; }

int CAddMobileDlg::DoModal() { return g_host ? g_host->RunAddMobile(*this) : win::ui::IDCANCEL; }

int CAddEMailDlg::DoModal() { return g_host ? g_host->RunAddEMail(*this) : win::ui::IDCANCEL; }

void RegisterContactDialogs()
{
    RegisterAddEMailDialogMaker([](win::ui::Window* parent, CGUIUsers* users, int mode) {
        return std::make_unique<CContactEMailDialog>(parent, users, mode);
    });
    RegisterImportPhoneNumbersDialogMaker(
        [](win::ui::Window* parent) { return std::make_unique<CImportPhoneNumbersDlg>(parent); });
    // The phone book's Import is offered when the import's Outlook can be made.
    RegisterOutlookCheck([]() -> HRESULT {
        try {
            return Outlook::CreateApplication() ? S_OK : E_FAIL;
        } catch (const Outlook::COutlookError& e) {
            return e.Code();
        }
    });
}
