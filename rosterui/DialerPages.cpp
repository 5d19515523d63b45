#include "rosterui/DialerPages.h"

namespace {

ContactListDialerMaker& DialerMaker()
{
    static ContactListDialerMaker maker;
    return maker;
}

PickerPhonePageMaker& PhoneMaker()
{
    static PickerPhonePageMaker maker;
    return maker;
}

PickerLinkPageMaker& LinkMaker()
{
    static PickerLinkPageMaker maker;
    return maker;
}

DialerUtilsPanelMaker& UtilsMaker()
{
    static DialerUtilsPanelMaker maker;
    return maker;
}

template <class Maker>
auto MakeWith(const Maker& maker) -> decltype(maker())
{
    return maker ? maker() : nullptr;
}

} // namespace

BOOL CreateChildDialog(win::ui::Dialog& dialog, win::ui::Window* parent, UINT id)
{
    dialog.setParent(parent, Qt::Widget);
    dialog.SetDlgCtrlID(static_cast<int>(id));
    dialog.ModifyStyle(0, WS_CHILD);
    return dialog.CreateModeless();
}

void RegisterContactListDialerMaker(ContactListDialerMaker maker) { DialerMaker() = std::move(maker); }
void RegisterPickerPhonePageMaker(PickerPhonePageMaker maker) { PhoneMaker() = std::move(maker); }
void RegisterPickerLinkPageMaker(PickerLinkPageMaker maker) { LinkMaker() = std::move(maker); }
void RegisterDialerUtilsPanelMaker(DialerUtilsPanelMaker maker) { UtilsMaker() = std::move(maker); }

std::unique_ptr<IContactListDialer> MakeContactListDialer() { return MakeWith(DialerMaker()); }
std::unique_ptr<IPickerPhonePage> MakePickerPhonePage() { return MakeWith(PhoneMaker()); }
std::unique_ptr<IPickerLinkPage> MakePickerLinkPage() { return MakeWith(LinkMaker()); }
std::unique_ptr<IDialerUtilsPanel> MakeDialerUtilsPanel() { return MakeWith(UtilsMaker()); }
