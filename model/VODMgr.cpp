#include "model/VODMgr.h"

#include "model/AppHelpers.h"
#include "model/FormatFileSize.h"
#include "model/GUIUser.h"
#include "model/HistFormat.h"
#include "model/HistXml.h"
#include "model/VCMgr.h"
#include "model/XmlChildReaders.h"
#include "platform/threads/File.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "runtime/XmlDom.h"
#include "services/AppIds.h"
#include "services/MainDlg.h"
#include "services/Soap.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>

#include <Poco/AutoPtr.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#define VOD_LOG(...) LogWrite(LOG_SITE_NAMED("hist", u"VODMgr", LOG_ERROR), __VA_ARGS__)

namespace hist {

namespace {

Poco::XML::Element* FirstChildElement(Poco::XML::Node* node)
{
    for (Poco::XML::Node* c = node ? node->firstChild() : nullptr; c; c = c->nextSibling())
        if (c->nodeType() == Poco::XML::Node::ELEMENT_NODE)
            return static_cast<Poco::XML::Element*>(c);
    return nullptr;
}

enum : DWORD {
    kVodTagId = 0x20001,
    kVodTagState = 0x402,
    kVodTagTime = 0x803,
    kVodTagFlags = 0x404,
    kVodTagSubject = 0x20005,
    kVodTagEmailSubject = 0x20006,
    kVodTagSize = 0x807,
    kVodTagDuration = 0x408,
    kVodTagDisplayName = 0x20009,
    kVodTagLanguage = 0x2000A,
    kVodTagBuddyPath = 0x20012,
    kVodTagAccount = 0x2000B,
    kVodTagEmail = 0x2000C,
    kVodTagEmailName = 0x2000D,
    kVodTagInvitationType = 0x410,
    kVodTagOwnerEmail = 0x20011,
    kVodTagPhone = 0x2000E,
    kVodTagPhoneName = 0x2000F,
    kVodTagPhoneBook = 0x20013,
};

const WCHAR* StateFolder(int state)
{
    switch (state) {
    case CVODMgrEntry::kStateSent: return kVmsgSend;
    case CVODMgrEntry::kStateReceived:
    case CVODMgrEntry::kStateDownloaded: return kVmsgReceived;
    case CVODMgrEntry::kStateOutbox: return kVmsgOutbox;
    case CVODMgrEntry::kStateDraft: return kVmsgDraft;
    default: return nullptr;
    }
}

int StateCap(int state)
{
    CSettingsReg::CVideoMessages vm;
    vm.Reset();
    vm.Load();
    switch (state) {
    case CVODMgrEntry::kStateSent: return vm.MaxSend;
    case CVODMgrEntry::kStateDownloaded: return vm.MaxReceived;
    case CVODMgrEntry::kStateOutbox: return vm.MaxOutbox;
    case CVODMgrEntry::kStateDraft: return vm.MaxDraft;
    default: return -1; // no cap
    }
}

} // namespace

class CVODReader final : public IHistEntryReader {
public:
    explicit CVODReader(CVODMgr& mgr) : m_mgr(mgr) {}
    void BeginEntry(CHistReader& r) override
    {
        m_entry = CVODMgrEntry::Create();
        m_entry->m_sId = r.ReadString();
        m_last = {};
    }
    bool ReadField(DWORD tag, CHistReader& r) override
    {
        CVODMgrEntry& e = *m_entry.Get();
        switch (tag) {
        case kVodTagState: e.m_nState = static_cast<int>(r.ReadU32()); return true;
        case kVodTagTime: e.m_ftTime = r.ReadU64(); return true;
        case kVodTagFlags: e.m_dwFlags = r.ReadU32(); return true;
        case kVodTagSubject: e.m_sSubject = r.ReadString(); return true;
        case kVodTagEmailSubject: e.m_sEmailSubject = r.ReadString(); return true;
        case kVodTagSize: e.m_nSize = r.ReadU64(); return true;
        case kVodTagDuration: e.m_nDuration = r.ReadU32(); return true;
        case kVodTagDisplayName: e.m_sDisplayName = r.ReadString(); return true;
        case kVodTagLanguage: e.m_sLanguage = r.ReadString(); return true;
        case kVodTagBuddyPath: e.m_sBuddyPath = r.ReadString(); return true;
        case kVodTagAccount: {
            const std::u16string jid = r.ReadString();
            Add(MainDlgUserById(jid));
            return true;
        }
        case kVodTagEmail: Add(NewContact(u"EMAIL:", r.ReadString())); return true;
        case kVodTagPhone: Add(NewContact(u"MOBILE:", r.ReadString())); return true;
        case kVodTagEmailName:
        case kVodTagPhoneName: {
            const std::u16string name = r.ReadString();
            if (m_last)
                m_last->SetDisplayName(name);
            return true;
        }
        case kVodTagInvitationType: {
            const DWORD type = r.ReadU32();
            if (m_last)
                m_last->m_nRecipientType = static_cast<int32_t>(type);
            return true;
        }
        case kVodTagOwnerEmail: {
            std::u16string owner = r.ReadString();
            if (m_last)
                m_last->m_sOwnerEmail = std::move(owner);
            return true;
        }
        case kVodTagPhoneBook: r.ReadString(); return true;
        default: return false;
        }
    }
    void EndEntry() override
    {
        m_mgr.AddEntry(m_entry.Get(), false);
        m_entry = {};
        m_last = {};
    }
    void DropEntry() override
    {
        m_entry = {};
        m_last = {};
    }

private:
    static CObjPtr<CGUIUser> NewContact(const WCHAR* prefix, const std::u16string& name)
    {
        CObjPtr<CGUIUser> u(new CGUIUser);
        u->SetJid(prefix + name);
        return u;
    }
    void Add(CObjPtr<CGUIUser> user)
    {
        if (!user)
            return;
        m_entry->m_pUsers->SetAt(user->GetUserName(), user);
        m_last = user;
    }

    CVODMgr& m_mgr;
    DynObjPtr<CVODMgrEntry> m_entry;
    CObjPtr<CGUIUser> m_last; // the recipient the following attribute records describe
};

CVODMgrEntry::CVODMgrEntry() : m_ftTime(NowFileTime()), m_pUsers(new CGUIUsers) {}

void CVODMgrEntry::Remove()
{
    if (CVODMgr* mgr = GetOwner())
        mgr->RemoveEntry(this);
}

void CVODMgrEntry::ChangeState(int state)
{
    if (state == m_nState)
        return;
    if (CVODMgr* mgr = GetOwner()) {
        if (m_nState >= 0 && m_nState <= 5)
            --mgr->m_nStateCount[m_nState];
        if (state >= 0 && state <= 5) {
            ++mgr->m_nStateCount[state];
            mgr->EnforceLimit(state); // this entry still carries its old state: never the one removed
        }
    }
    m_nState = state;
}

bool CVODMgrEntry::SetState(int state, bool moveFile)
{
    if (state == m_nState)
        return true;
    if (moveFile) {
        const std::u16string from = GetFilePath(m_nState, false);
        const std::u16string to = GetFilePath(state, true);
        if (from.empty() || to.empty())
            return false;
        namespace fs = std::filesystem;
        const fs::path src(win::Utf16ToUtf8(from)), dst(win::Utf16ToUtf8(to));
        std::error_code ec;
        if (fs::exists(dst, ec) || ec)
            return false; // never replace another message's file
        fs::rename(src, dst, ec);
        if (ec)
            return false;
    }
    ChangeState(state);
    if (CVODMgr* mgr = GetOwner())
        mgr->OnChanged(0);
    return true;
}

void CVODMgrEntry::SetNew(bool isNew)
{
    if (isNew == IsNew())
        return;
    m_dwFlags = isNew ? (m_dwFlags | kFlagNew) : (m_dwFlags & ~kFlagNew);
    if (CVODMgr* mgr = GetOwner())
        mgr->m_nNewCount += isNew ? 1 : -1;
}

void CVODMgrEntry::SetInUse(bool inUse)
{
    if (inUse == m_bInUse)
        return;
    m_bInUse = inUse;
    if (CVODMgr* mgr = GetOwner())
        inUse ? mgr->AddHolder() : mgr->DropHolder();
}

std::u16string CVODMgrEntry::GetFilePath(int state, bool createFolder) const
{
    const WCHAR* sub = StateFolder(state);
    if (!sub)
        return {};
    const std::u16string folder = GetVideoMessagesFolder(createFolder, sub);
    if (folder.empty())
        return {};
    return folder.back() == u'/' ? folder + m_sId : folder + u"/" + m_sId;
}

std::u16string CVODMgrEntry::GetSizeText() const
{
    return FormatFileSize(m_nSize);
}

int CVODMgrEntry::CountEmailRecipients() const
{
    int n = 0;
    const size_t count = m_pUsers->GetCount();
    for (size_t i = 0; i < count; ++i)
        if (CObjPtr<CGUIUser> u = m_pUsers->GetAt(i); u && u->IsEmailUser())
            ++n;
    return n;
}

std::u16string CVODMgrEntry::BuildSendXml(bool useUserNames) const
{
    SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlCreateDocument();
    if (!doc)
        return {};
    auto u8 = [](const std::u16string& t) { return win::Utf16ToUtf8(t); };
    auto num = [](unsigned long long v) { return std::to_string(v); };
    CObjPtr<CGUIUser> me = GetSignedInUser();
    Poco::AutoPtr<Poco::XML::Element> iq = doc->createElement("iq");
    iq->setAttribute("from", me ? u8(useUserNames ? me->GetUserName() : me->GetJid()) : std::string());
    iq->setAttribute("pwd", me ? u8(me->GetPassword()) : std::string());
    iq->setAttribute("pid", "");
    iq->setAttribute("authkey", me ? u8(me->GetAuthKey()) : std::string());
    doc->appendChild(iq);
    Poco::AutoPtr<Poco::XML::Element> msg = doc->createElement("msg");
    msg->setAttribute("id", u8(m_sId));
    msg->setAttribute("ti", num(m_ftTime));
    msg->setAttribute("subj", u8(m_sSubject));
    msg->setAttribute("ao", (m_dwFlags & kFlagAudioOnly) ? "1" : "0");
    msg->setAttribute("du", num(m_nDuration));
    msg->setAttribute("sz_b", num(m_nSize));
    msg->setAttribute("st", "2");
    msg->setAttribute("dn", u8(m_sDisplayName));
    msg->setAttribute("new", "0");
    msg->setAttribute("emlsubj", u8(m_sEmailSubject));
    msg->setAttribute("emlonly", (m_dwFlags & (kFlagEmailOnly | kFlagAllByEmail)) ? "1" : "0");
    msg->setAttribute("vodlang", u8(m_sLanguage));
    msg->setAttribute("ver", u8(GetAppVersionString()));
    iq->appendChild(msg);
    const size_t n = m_pUsers->GetCount();
    for (size_t i = 0; i < n; ++i) {
        CObjPtr<CGUIUser> u = m_pUsers->GetAt(i);
        if (!u)
            continue;
        const int type = u->GetUserType();
        Poco::AutoPtr<Poco::XML::Element> child;
        if (type == USER_EMAIL || type == USER_PHONEBOOK || (m_dwFlags & kFlagAllByEmail)) {
            std::u16string address = u->GetUserName();
            if (type == USER_PHONEBOOK) {
                address.clear();
                bool found = false;
                for (size_t k = 0; k < u->m_ExtraData.GetCount() && !found; ++k)
                    if (CObjPtr<CGUIUser::CUserExtraData> x = u->m_ExtraData.GetAt(k); x && x->m_nType == 3) {
                        address = x->m_sNumber;
                        found = true;
                    }
                if (!found)
                    continue; // a phone-book contact without an address gets no child
            }
            const size_t b = address.find_first_not_of(u'\'');
            const size_t e = address.find_last_not_of(u'\'');
            address = b == std::u16string::npos ? std::u16string() : address.substr(b, e - b + 1);
            child = doc->createElement("mail");
            child->setAttribute("add", u8(address));
            child->setAttribute("owner_email", u8(u->m_sOwnerEmail));
            child->setAttribute("type", std::to_string(u->m_nRecipientType));
        } else if (type == USER_PHONE_NUMBER || type == USER_MOBILE) {
            child = doc->createElement("mobile");
            child->setAttribute("num", u8(u->GetUserName()));
        } else {
            child = doc->createElement("user");
            child->setAttribute("id", u8(useUserNames ? u->GetUserName() : u->GetJid()));
        }
        msg->appendChild(child);
    }
    return win::Utf8ToUtf16(SYSUtils::XmlDocumentText(doc.get()));
}

void CVODMgr::AddEntry(CVODMgrEntry* entry, bool notify)
{
    if (!LinkEntry(entry))
        return;
    if (entry->m_bInUse)
        AddHolder();
    if (entry->m_nState >= 0 && entry->m_nState <= 5) {
        ++m_nStateCount[entry->m_nState];
        EnforceLimit(entry->m_nState, entry);
    }
    if (entry->IsNew())
        ++m_nNewCount;
    if (notify)
        OnChanged(0);
}

bool CVODMgr::AddNew(const std::u16string& xml, CVODMgrEntry** entryOut, bool incoming, const std::u16string& sender)
{
    try {
        SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlLoadDocument(win::Utf16ToUtf8(xml));
        Poco::XML::Element* root = doc ? doc->documentElement() : nullptr;
        Poco::XML::Element* msg = FirstChildElement(root);
        if (!msg)
            throw std::runtime_error("no message");
        std::u16string id = XmlReadAttribute(msg, u"id");
        for (char16_t& c : id)
            c = win::WCharToLower(c);
        if (!IsSingleFileName(id))
            throw std::runtime_error("id");
        if (CVODMgrEntry* known = FindById(id)) {
            if (entryOut)
                *entryOut = known;
            return true;
        }
        DynObjPtr<CVODMgrEntry> e = CVODMgrEntry::Create();
        e->m_sId = id;
        e->m_ftTime = XmlReadAttributeUInt64(msg, u"ti");
        e->m_sSubject = XmlTryReadAttribute(msg, u"subj");
        if (XmlTryReadAttributeInt(msg, u"ao"))
            e->m_dwFlags |= CVODMgrEntry::kFlagAudioOnly;
        e->m_nDuration = XmlTryReadAttributeUInt32(msg, u"du");
        e->m_nSize = XmlTryReadAttributeUInt64(msg, u"sz_b");
        int state = CVODMgrEntry::kStateReceived;
        if (!incoming) {
            state = XmlReadAttributeInt(msg, u"st");
            if (state < 1 || state > 5)
                state = CVODMgrEntry::kStateSent;
        }
        e->m_nState = state; // counted when the entry is added
        e->m_sDisplayName = XmlTryReadAttribute(msg, u"dn");
        if (incoming || XmlTryReadAttributeInt(msg, u"new"))
            e->m_dwFlags |= CVODMgrEntry::kFlagNew;
        e->m_sEmailSubject = XmlTryReadAttribute(msg, u"emlsubj");
        if (XmlTryReadAttributeInt(msg, u"emlonly"))
            e->m_dwFlags |= CVODMgrEntry::kFlagEmailOnly;
        e->m_sLanguage = XmlTryReadAttribute(msg, u"vodlang");
        auto add = [&](CGUIUser* u) {
            if (u)
                e->m_pUsers->SetAt(u->GetUserName(), CObjPtr<CGUIUser>(u));
        };
        if (state == CVODMgrEntry::kStateReceived) {
            // A received message names its sender itself; only the XMPP sender is anybody's to trust.
            const std::u16string named = XmlReadAttribute(root, u"from");
            if (incoming && sender.empty())
                throw std::runtime_error("no sender");
            if (incoming && IsSameUserId(named, sender) < 0)
                LogWrite(LOG_SITE_NAMED("hist", u"VODMgr", LOG_WARNING),
                         u"CVODMgr::AddNew message from %s names %s as its sender: not used", sender.c_str(),
                         named.c_str());
            CObjPtr<CGUIUser> from = MainDlgUserById(incoming ? sender : named);
            add(from.Get());
            if (from && from->IsBuddyUser())
                e->m_sBuddyPath = XmlTryReadAttribute(msg, u"path");
        } else {
            for (Poco::XML::Node* c = msg->firstChild(); c; c = c->nextSibling()) {
                if (c->nodeType() != Poco::XML::Node::ELEMENT_NODE)
                    continue;
                const std::string name = c->nodeName();
                if (name == "user") {
                    const std::u16string uid = XmlReadAttribute(c, u"id");
                    add(MainDlgUserById(uid).Get());
                } else if (name == "mail") {
                    CObjPtr<CGUIUser> u(new CGUIUser);
                    u->SetJid(u"EMAIL:" + XmlReadAttribute(c, u"add"));
                    u->m_sOwnerEmail = XmlReadAttribute(c, u"owner_email");
                    XmlReadAttribute(c, u"type"); // required; a text that is no number reads as 0
                    u->m_nRecipientType = XmlTryReadAttributeInt(c, u"type");
                    add(u.Get());
                }
            }
        }
        AddEntry(e.Get(), true);
        if (entryOut)
            *entryOut = e.Get();
        return true;
    } catch (...) {
        VOD_LOG(u"CVODMgr::AddNew %s", xml.c_str());
        return false;
    }
}

bool CVODMgr::AddFromReply(NETUtils::IXmlNamedNode* msg, CVODMgrEntry** entryOut)
{
    ComQIPtr<NETUtils::IXmlElement> element(msg);
    IMainDlgHost* host = GetMainDlgHost();
    if (!element || !host)
        return false;
    std::u16string from, domain;
    ReadXmlChildText(element.Get(), u"from", from);
    ReadXmlChildText(element.Get(), u"jabberdomain", domain);
    CGUIUser* raw = host->GetUserByIdAndDomain(from, domain);
    CObjPtr<CGUIUser> sender(raw);
    if (raw)
        raw->ReleaseObj(); // the host added one for us; the holder keeps its own
    if (!sender)
        return false;
    std::u16string text;
    try {
        ComPtr<NETUtils::IXmlElement> iq = NewXmlElement(u"iq");
        CXmlAttributeBuilder attributes(iq.Get());
        AppendAttribute(attributes, u"from", sender->GetJid());
        SetXmlAttribute(element.Get(), u"st", u"3");
        SetXmlAttribute(element.Get(), u"new", u"0");
        SetXmlAttribute(element.Get(), u"emlsubj", u"");
        SetXmlAttribute(element.Get(), u"emlonly", u"0");
        // The message alone goes into the document, not the reply's elements after it.
        ComPtr<NETUtils::IXmlNamedNode> next(element->GetNext());
        element->SetNext(nullptr);
        iq->SetFirstChild(element.Get());
        try {
            SOAPUtils::XmlToStr(iq.Get(), text);
        } catch (...) {
            iq->SetFirstChild(nullptr);
            element->SetNext(next.Get());
            throw;
        }
        iq->SetFirstChild(nullptr);
        element->SetNext(next.Get());
    } catch (...) {
        return false;
    }
    return AddNew(text, entryOut, false, {});
}

void CVODMgr::RemoveEntry(CVODMgrEntry* entry)
{
    if (entry->GetOwner() != this)
        return;
    if (entry->m_nState >= 0 && entry->m_nState <= 5)
        --m_nStateCount[entry->m_nState];
    entry->m_nState = CVODMgrEntry::kStateNone;
    if (entry->IsNew())
        --m_nNewCount;
    entry->m_dwFlags &= ~CVODMgrEntry::kFlagNew;
    const bool inUse = entry->m_bInUse;
    UnlinkEntry(entry);
    if (inUse)
        DropHolder(); // may delete this store: nothing follows
}

void CVODMgr::EnforceLimit(int state, const CVODMgrEntry* keep)
{
    const int cap = StateCap(state);
    if (cap < 0)
        return;
    std::vector<DynObjPtr<CVODMgrEntry>> oldest;
    int excess = m_nStateCount[state] - cap;
    ForEach([&](CVODMgrEntry* e) {
        if (excess > 0 && e->m_nState == state && e != keep) {
            oldest.emplace_back(e);
            --excess;
        }
    });
    for (DynObjPtr<CVODMgrEntry>& e : oldest) {
        const std::u16string path = e->GetCurrentFilePath(false);
        e->Remove();
        if (!path.empty())
            DeleteFileW(path.c_str()); // a file already gone is no error here
    }
}

void CVODMgr::ClearNew()
{
    ForEach([&](CVODMgrEntry* e) { e->SetNew(false); });
    if (CanAutoSave() && !IsAutoSavePending() && !GetPath().empty())
        ArmAutoSave();
    OnChanged(1);
}

void CVODMgr::Load(SYSUtils::IStreamSeq* stream)
{
    CVODReader reader(*this);
    ReadHistoryEntries(stream, kVodTagId, reader);
}

void CVODMgr::Save(SYSUtils::IStreamSeq* stream)
{
    ForEach([&](CVODMgrEntry* e) {
        WriteHistoryString(stream, kVodTagId, e->m_sId);
        WriteHistoryU32(stream, kVodTagState, static_cast<DWORD>(e->m_nState));
        WriteHistoryU64(stream, kVodTagTime, e->m_ftTime);
        WriteHistoryU32(stream, kVodTagFlags, e->m_dwFlags);
        WriteHistoryString(stream, kVodTagSubject, e->m_sSubject);
        WriteHistoryString(stream, kVodTagEmailSubject, e->m_sEmailSubject);
        WriteHistoryU64(stream, kVodTagSize, e->m_nSize);
        WriteHistoryU32(stream, kVodTagDuration, e->m_nDuration);
        WriteHistoryString(stream, kVodTagDisplayName, e->m_sDisplayName);
        WriteHistoryString(stream, kVodTagLanguage, e->m_sLanguage);
        WriteHistoryString(stream, kVodTagBuddyPath, e->m_sBuddyPath);
        const size_t n = e->m_pUsers->GetCount();
        for (size_t i = 0; i < n; ++i) {
            CObjPtr<CGUIUser> u = e->m_pUsers->GetAt(i);
            if (!u)
                continue;
            const int type = u->GetUserType();
            if (type == USER_EMAIL) {
                WriteHistoryString(stream, kVodTagEmail, u->GetUserName());
                if (const std::u16string name = u->GetDisplayName(); !name.empty())
                    WriteHistoryString(stream, kVodTagEmailName, name);
                WriteHistoryU32(stream, kVodTagInvitationType, static_cast<DWORD>(u->m_nRecipientType));
                if (!u->m_sOwnerEmail.empty())
                    WriteHistoryString(stream, kVodTagOwnerEmail, u->m_sOwnerEmail);
            } else if (type == USER_PHONE_NUMBER || type == USER_MOBILE) {
                WriteHistoryString(stream, kVodTagPhone, u->GetUserName());
                if (const std::u16string name = u->GetDisplayName(); !name.empty())
                    WriteHistoryString(stream, kVodTagPhoneName, name);
            } else if (type == USER_PHONEBOOK) {
                WriteHistoryString(stream, kVodTagPhoneBook, u->GetGuiName());
            } else {
                WriteHistoryString(stream, kVodTagAccount, u->GetJid());
            }
        }
        WriteHistoryEnd(stream);
    });
}

} // namespace hist
