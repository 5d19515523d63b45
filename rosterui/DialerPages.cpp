#include "rosterui/DialerPages.h"

#include "platform/win/Format.h"

namespace {

// One registered maker of each kind (each maker type is its own).
template <class Maker> Maker& Registered()
{
    static Maker maker;
    return maker;
}

template <class Maker, class... Args>
auto MakeWith(const Maker& maker, Args... args) -> decltype(maker(args...))
{
    return maker ? maker(args...) : nullptr;
}

} // namespace

BOOL CreateChildDialog(win::ui::Dialog& dialog, win::ui::Window* parent, UINT id)
{
    dialog.setParent(parent, Qt::Widget);
    dialog.SetDlgCtrlID(static_cast<int>(id));
    dialog.ModifyStyle(0, WS_CHILD);
    return dialog.CreateModeless();
}

void RegisterContactListDialerMaker(ContactListDialerMaker maker) { Registered<ContactListDialerMaker>() = std::move(maker); }
void RegisterPickerPhonePageMaker(PickerPhonePageMaker maker) { Registered<PickerPhonePageMaker>() = std::move(maker); }
void RegisterPickerLinkPageMaker(PickerLinkPageMaker maker) { Registered<PickerLinkPageMaker>() = std::move(maker); }
void RegisterDialerUtilsPanelMaker(DialerUtilsPanelMaker maker) { Registered<DialerUtilsPanelMaker>() = std::move(maker); }
void RegisterAddEMailDialogMaker(AddEMailDialogMaker maker) { Registered<AddEMailDialogMaker>() = std::move(maker); }
void RegisterImportPhoneNumbersDialogMaker(ImportPhoneNumbersDialogMaker maker) { Registered<ImportPhoneNumbersDialogMaker>() = std::move(maker); }
void RegisterPublishLinkDialogMaker(PublishLinkDialogMaker maker) { Registered<PublishLinkDialogMaker>() = std::move(maker); }

void ForEachDialerMaker(const std::function<void(const char* name, bool registered)>& visit)
{
    visit("ContactListDialerMaker", static_cast<bool>(Registered<ContactListDialerMaker>()));
    visit("PickerPhonePageMaker", static_cast<bool>(Registered<PickerPhonePageMaker>()));
    visit("PickerLinkPageMaker", static_cast<bool>(Registered<PickerLinkPageMaker>()));
    visit("DialerUtilsPanelMaker", static_cast<bool>(Registered<DialerUtilsPanelMaker>()));
    visit("AddEMailDialogMaker", static_cast<bool>(Registered<AddEMailDialogMaker>()));
    visit("ImportPhoneNumbersDialogMaker", static_cast<bool>(Registered<ImportPhoneNumbersDialogMaker>()));
    visit("PublishLinkDialogMaker", static_cast<bool>(Registered<PublishLinkDialogMaker>()));
}

std::unique_ptr<IContactListDialer> MakeContactListDialer() { return MakeWith(Registered<ContactListDialerMaker>()); }
std::unique_ptr<IPickerPhonePage> MakePickerPhonePage() { return MakeWith(Registered<PickerPhonePageMaker>()); }
std::unique_ptr<IPickerLinkPage> MakePickerLinkPage() { return MakeWith(Registered<PickerLinkPageMaker>()); }
std::unique_ptr<IDialerUtilsPanel> MakeDialerUtilsPanel() { return MakeWith(Registered<DialerUtilsPanelMaker>()); }
std::unique_ptr<IAddEMailDialog> MakeAddEMailDialog(win::ui::Window* parent, CGUIUsers* users, int mode)
{
    return MakeWith(Registered<AddEMailDialogMaker>(), parent, users, mode);
}
std::unique_ptr<IImportPhoneNumbersDialog> MakeImportPhoneNumbersDialog(win::ui::Window* parent)
{
    return MakeWith(Registered<ImportPhoneNumbersDialogMaker>(), parent);
}

std::unique_ptr<IPublishLinkDialog> MakePublishLinkDialog(win::ui::Window* parent, int mode, int entryPoint, bool linkOnly,
                                                          bool modal)
{
    return MakeWith(Registered<PublishLinkDialogMaker>(), parent, mode, entryPoint, linkOnly, modal);
}

std::u16string FormatDialerTalkTime(DWORD seconds)
{
    if (seconds >= 60 || seconds % 60 == 0)
        return win::FormatW(u"<B>%ld</B>", static_cast<int32_t>(seconds / 60));
    return win::FormatW(u"<B>%.2d:%.2d</B>", 0, static_cast<int>(seconds));
}
