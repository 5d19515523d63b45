// Test support: an Outlook object model scripted as a folder tree, for the phone-number import. Set up
// before a search starts and left alone while it runs; `onGetItem` runs on the search thread at every
// item read (to block it), and an item marked `fails` raises as a failing Outlook call does.
#pragma once

#include "guidlgs/OutlookObjectModel.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace outlook_test {

struct Entry {
    enum Kind { kContact, kDistList, kOther };
    Kind kind = kContact;
    std::u16string name, mobile, home, office;
    std::array<std::pair<std::u16string, std::u16string>, 3> emails; // (address, type)
    LONG members = 0;
    bool fails = false;
};

inline Entry Contact(std::u16string name, std::u16string mobile, std::u16string home = {}, std::u16string office = {},
                     std::u16string smtp = {})
{
    Entry e;
    e.name = std::move(name);
    e.mobile = std::move(mobile);
    e.home = std::move(home);
    e.office = std::move(office);
    if (!smtp.empty())
        e.emails[0] = {std::move(smtp), u"SMTP"};
    return e;
}

struct FolderSpec {
    std::vector<FolderSpec> subs;
    std::vector<Entry> items;
};

struct Model {
    FolderSpec contacts;
    std::function<void()> onGetItem;
    // The application source that makes this model's objects.
    Outlook::ApplicationSource Source();
};

namespace detail {

class ContactObj : public Outlook::ContactItem {
public:
    explicit ContactObj(const Entry& e) : m_e(e) {}
    std::u16string FullName() override { return m_e.name; }
    std::u16string MobileTelephoneNumber() override { return m_e.mobile; }
    std::u16string HomeTelephoneNumber() override { return m_e.home; }
    std::u16string BusinessTelephoneNumber() override { return m_e.office; }
    std::u16string EmailAddress(int n) override { return m_e.emails.at(static_cast<size_t>(n - 1)).first; }
    std::u16string EmailAddressType(int n) override { return m_e.emails.at(static_cast<size_t>(n - 1)).second; }

private:
    const Entry& m_e;
};

class DistListObj : public Outlook::DistListItem {
public:
    explicit DistListObj(LONG members) : m_members(members) {}
    LONG MemberCount() override { return m_members; }

private:
    LONG m_members;
};

class ItemObj : public Outlook::Item {
public:
    explicit ItemObj(const Entry& e) : m_e(e) {}
    std::shared_ptr<Outlook::ContactItem> QueryContactItem() override
    {
        return m_e.kind == Entry::kContact ? std::make_shared<ContactObj>(m_e) : nullptr;
    }
    std::shared_ptr<Outlook::DistListItem> QueryDistListItem() override
    {
        return m_e.kind == Entry::kDistList ? std::make_shared<DistListObj>(m_e.members) : nullptr;
    }

private:
    const Entry& m_e;
};

class ItemsObj : public Outlook::Items {
public:
    ItemsObj(const std::vector<Entry>& items, const Model& model) : m_items(items), m_model(model) {}
    LONG Count() override { return static_cast<LONG>(m_items.size()); }
    std::shared_ptr<Outlook::Item> GetItem(LONG index) override
    {
        if (m_model.onGetItem)
            m_model.onGetItem();
        if (index < 1 || index > Count() || m_items[static_cast<size_t>(index - 1)].fails)
            throw Outlook::COutlookError(static_cast<HRESULT>(0x80004005));
        return std::make_shared<ItemObj>(m_items[static_cast<size_t>(index - 1)]);
    }

private:
    const std::vector<Entry>& m_items;
    const Model& m_model;
};

class FolderObj;

class FoldersObj : public Outlook::Folders {
public:
    FoldersObj(const std::vector<FolderSpec>& subs, const Model& model) : m_subs(subs), m_model(model) {}
    LONG Count() override { return static_cast<LONG>(m_subs.size()); }
    std::shared_ptr<Outlook::MAPIFolder> GetItem(LONG index) override;

private:
    const std::vector<FolderSpec>& m_subs;
    const Model& m_model;
};

class FolderObj : public Outlook::MAPIFolder {
public:
    FolderObj(const FolderSpec& spec, const Model& model) : m_spec(spec), m_model(model) {}
    std::shared_ptr<Outlook::Folders> GetFolders() override { return std::make_shared<FoldersObj>(m_spec.subs, m_model); }
    std::shared_ptr<Outlook::Items> GetItems() override { return std::make_shared<ItemsObj>(m_spec.items, m_model); }

private:
    const FolderSpec& m_spec;
    const Model& m_model;
};

inline std::shared_ptr<Outlook::MAPIFolder> FoldersObj::GetItem(LONG index)
{
    if (index < 1 || index > Count())
        throw Outlook::COutlookError(static_cast<HRESULT>(0x80070057));
    return std::make_shared<FolderObj>(m_subs[static_cast<size_t>(index - 1)], m_model);
}

class NameSpaceObj : public Outlook::NameSpace {
public:
    explicit NameSpaceObj(const Model& model) : m_model(model) {}
    std::shared_ptr<Outlook::MAPIFolder> GetDefaultFolder(LONG folder) override
    {
        if (folder != Outlook::olFolderContacts)
            throw Outlook::COutlookError(static_cast<HRESULT>(0x80070057));
        return std::make_shared<FolderObj>(m_model.contacts, m_model);
    }

private:
    const Model& m_model;
};

class ApplicationObj : public Outlook::Application {
public:
    explicit ApplicationObj(const Model& model) : m_model(model) {}
    std::shared_ptr<Outlook::NameSpace> GetNamespace(const std::u16string& type) override
    {
        if (type != u"MAPI")
            throw Outlook::COutlookError(static_cast<HRESULT>(0x80070057));
        return std::make_shared<NameSpaceObj>(m_model);
    }

private:
    const Model& m_model;
};

} // namespace detail

inline Outlook::ApplicationSource Model::Source()
{
    return [this] { return std::make_shared<detail::ApplicationObj>(*this); };
}

} // namespace outlook_test
