#include "guidlgs/RecipientDlgs.h"

#include "guidlgs/ImportPhoneNumbersDlg.h"
#include "rosterui/DialerPages.h"

namespace {

class CContactEMailDialog : public IAddEMailDialog {
public:
    CContactEMailDialog(win::ui::Window* parent, CGUIUsers* users, int mode) : m_dlg(parent, CObjPtr<CGUIUsers>(users), mode) {}
    int DoModal() override { return m_dlg.DoModal(); }

private:
    CAddEMailDlg m_dlg;
};

} // namespace

void RegisterContactDialogs()
{
    RegisterAddEMailDialogMaker([](win::ui::Window* parent, CGUIUsers* users, int mode) {
        return std::make_unique<CContactEMailDialog>(parent, users, mode);
    });
    RegisterImportPhoneNumbersDialogMaker(
        [](win::ui::Window* parent) { return std::make_unique<CImportPhoneNumbersDlg>(parent); });
}
