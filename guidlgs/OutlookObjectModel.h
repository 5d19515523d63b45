// The part of Outlook's object model that the phone-number import walks: the application, its "MAPI"
// name space, the default Contacts folder, folders with their sub-folders and items (collections
// indexed from 1), contacts and distribution lists. Every call that fails raises COutlookError.
// Outlook does not exist on this desktop: the program's application source fails at once, as it does
// where Outlook is not installed. Objects are used on the thread that made them.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace Outlook {

// A failed object-model call with its HRESULT.
class COutlookError : public std::runtime_error {
public:
    explicit COutlookError(HRESULT hr) : std::runtime_error("Outlook call failed"), m_hr(hr) {}
    HRESULT Code() const { return m_hr; }

private:
    HRESULT m_hr;
};

// The default folder number of the Contacts folder.
inline constexpr LONG olFolderContacts = 10;
// Outlook's application class is not registered.
inline constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154);

struct ContactItem {
    virtual ~ContactItem() = default;
    virtual std::u16string FullName() = 0;
    virtual std::u16string MobileTelephoneNumber() = 0;
    virtual std::u16string HomeTelephoneNumber() = 0;
    virtual std::u16string BusinessTelephoneNumber() = 0;
    // Address n (1 to 3) and its address type ("SMTP", "EX", ...).
    virtual std::u16string EmailAddress(int n) = 0;
    virtual std::u16string EmailAddressType(int n) = 0;
};

struct DistListItem {
    virtual ~DistListItem() = default;
    virtual LONG MemberCount() = 0;
};

// One item of a folder, asked for what it is: null when it is not that kind.
struct Item {
    virtual ~Item() = default;
    virtual std::shared_ptr<ContactItem> QueryContactItem() = 0;
    virtual std::shared_ptr<DistListItem> QueryDistListItem() = 0;
};

struct Items {
    virtual ~Items() = default;
    virtual LONG Count() = 0;
    virtual std::shared_ptr<Item> GetItem(LONG index) = 0; // 1 to Count
};

struct Folders;

struct MAPIFolder {
    virtual ~MAPIFolder() = default;
    virtual std::shared_ptr<Outlook::Folders> GetFolders() = 0;
    virtual std::shared_ptr<Outlook::Items> GetItems() = 0;
};

struct Folders {
    virtual ~Folders() = default;
    virtual LONG Count() = 0;
    virtual std::shared_ptr<MAPIFolder> GetItem(LONG index) = 0; // 1 to Count
};

struct NameSpace {
    virtual ~NameSpace() = default;
    virtual std::shared_ptr<MAPIFolder> GetDefaultFolder(LONG folder) = 0;
};

struct Application {
    virtual ~Application() = default;
    virtual std::shared_ptr<NameSpace> GetNamespace(const std::u16string& type) = 0;
};

// Makes (or reaches the running) Outlook; raises COutlookError when it cannot.
using ApplicationSource = std::function<std::shared_ptr<Application>()>;

// Replaces the application source (an empty one: the program's own, which always fails with
// kClassNotRegistered). Set before a search starts; any thread may then create.
void SetApplicationSource(ApplicationSource source);
std::shared_ptr<Application> CreateApplication();

} // namespace Outlook
