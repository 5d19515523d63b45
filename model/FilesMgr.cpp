#include "model/FilesMgr.h"

#include "model/HistFormat.h"
#include "model/HistXml.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/XmlDom.h"
#include "services/AppIds.h"
#include "services/AppShell.h"
#include "model/GUIUsers.h"
#include "services/MainDlg.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>

#define FILES_LOG(...) LogWrite(LOG_SITE_NAMED("hist", u"FilesMgr", LOG_ERROR), __VA_ARGS__)

namespace hist {

namespace {

enum : DWORD {
    kFileTagId = 0x20001,
    kFileTagTime = 0x802,
    kFileTagSize = 0x803,
    kFileTagSubject = 0x20004,
    kFileTagSender = 0x20005,
    kFileTagNew = 0x406,
    kFileTagFileSize = 0x807,
    kFileTagFileName = 0x20008,
    kFileTagFileWid = 0x20009,
};

constexpr DWORD kStatReceivedFiles = 21;


class CFilesReader final : public IHistEntryReader {
public:
    explicit CFilesReader(CFilesMgr& mgr) : m_mgr(mgr) {}
    void BeginEntry(CHistReader& r) override
    {
        m_entry = CFilesMgrEntry::Create();
        m_entry->m_sId = r.ReadString();
    }
    bool ReadField(DWORD tag, CHistReader& r) override
    {
        switch (tag) {
        case kFileTagTime: m_entry->m_ftTime = r.ReadU64(); return true;
        case kFileTagSize: m_entry->m_nSize = r.ReadU64(); return true;
        case kFileTagNew: m_entry->m_bNew = r.ReadU32(); return true;
        case kFileTagSubject: m_entry->m_sSubject = r.ReadString(); return true;
        case kFileTagSender: m_entry->m_pUser = MainDlgUserById(r.ReadString()); return true;
        case kFileTagFileSize: m_entry->m_Files.push_back({r.ReadU64(), {}, {}}); return true;
        case kFileTagFileName: LastFileText(r, &CFilesMgrEntry::FileInfo::m_sName); return true;
        case kFileTagFileWid: LastFileText(r, &CFilesMgrEntry::FileInfo::m_sWid); return true;
        default: return false;
        }
    }
    void EndEntry() override
    {
        m_mgr.AddEntry(m_entry.Get(), false);
        m_entry = {};
    }
    void DropEntry() override { m_entry = {}; }

private:
    // A name or id before any file record is read and ignored.
    void LastFileText(CHistReader& r, std::u16string CFilesMgrEntry::FileInfo::*field)
    {
        std::u16string text = r.ReadString();
        if (!m_entry->m_Files.empty())
            m_entry->m_Files.back().*field = std::move(text);
    }

    CFilesMgr& m_mgr;
    DynObjPtr<CFilesMgrEntry> m_entry;
};

} // namespace

void CFilesMgrEntry::Remove()
{
    if (CFilesMgr* mgr = GetOwner())
        mgr->RemoveEntry(this);
}

void CFilesMgrEntry::SetInUse(bool inUse)
{
    if (inUse == m_bInUse)
        return;
    m_bInUse = inUse;
    if (CFilesMgr* mgr = GetOwner())
        inUse ? mgr->AddHolder() : mgr->DropHolder();
}

void CFilesMgr::AddEntry(CFilesMgrEntry* entry, bool notify)
{
    if (!LinkEntry(entry))
        return;
    if (entry->m_bInUse)
        AddHolder();
    if (entry->m_bNew)
        m_nNewCount += entry->GetFileCount();
    if (notify)
        OnChanged(0);
}

void CFilesMgr::RemoveEntry(CFilesMgrEntry* entry)
{
    if (entry->GetOwner() != this)
        return;
    if (entry->m_bNew)
        m_nNewCount -= entry->GetFileCount();
    const bool inUse = entry->m_bInUse;
    UnlinkEntry(entry);
    if (inUse)
        DropHolder(); // may delete this store: nothing follows
}

void CFilesMgr::ClearNew()
{
    ForEach([&](CFilesMgrEntry* e) {
        if (e->m_bNew) {
            m_nNewCount -= e->GetFileCount();
            e->m_bNew = 0;
        }
    });
    if (CanAutoSave() && !IsAutoSavePending() && !GetPath().empty())
        ArmAutoSave();
    OnChanged(1);
}

bool CFilesMgr::AddNew(const std::u16string& xml, const std::u16string& sender, CFilesMgrEntry** entryOut)
{
    try {
        SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlLoadDocument(win::Utf16ToUtf8(xml));
        Poco::XML::Element* root = doc ? doc->documentElement() : nullptr;
        if (!root)
            throw std::runtime_error("no offer");
        DynObjPtr<CFilesMgrEntry> entry = CFilesMgrEntry::Create();
        entry->m_sId = MakeUniqueName();
        entry->m_ftTime = XmlReadAttributeUInt64(root, u"tm");
        entry->m_nSize = XmlReadAttributeUInt64(root, u"size_bytes");
        entry->m_sSubject = XmlReadAttribute(root, u"subj");
        // The offer names its sender itself; only the XMPP sender is anybody's to trust.
        if (sender.empty())
            throw std::runtime_error("no sender");
        const std::u16string named = XmlTryReadAttribute(root, u"ujid");
        if (!named.empty() && IsSameUserId(named, sender) < 0)
            LogWrite(LOG_SITE_NAMED("hist", u"FilesMgr", LOG_WARNING),
                     u"CFilesMgr::AddNew offer from %s names %s as its sender: not used", sender.c_str(), named.c_str());
        if (GetMainDlgHost()) {
            entry->m_pUser = MainDlgUserById(sender);
        } else {
            entry->m_pUser = CObjPtr<CGUIUser>(new CGUIUser);
            entry->m_pUser->SetJid(sender);
        }
        entry->m_bNew = 1;
        for (Poco::XML::Node* child = root->firstChild(); child; child = child->nextSibling()) {
            if (child->nodeType() != Poco::XML::Node::ELEMENT_NODE)
                continue;
            CFilesMgrEntry::FileInfo file;
            file.m_nSize = XmlReadAttributeUInt64(child, u"size_bytes");
            file.m_sName = XmlReadAttribute(child, u"name");
            file.m_sWid = XmlReadAttribute(child, u"wid");
            if (!IsSingleFileName(file.m_sName))
                throw std::runtime_error("file name");
            entry->m_Files.push_back(std::move(file));
        }
        PostStatistic(kStatReceivedFiles, static_cast<DWORD>(entry->GetFileCount()));
        AddEntry(entry.Get(), true);
        if (entryOut)
            *entryOut = entry.Get();
        OnChanged(0);
        return true;
    } catch (...) {
        FILES_LOG(u"CFilesMgr::AddNew %s", xml.c_str());
        return false;
    }
}

void CFilesMgr::Load(SYSUtils::IStreamSeq* stream)
{
    CFilesReader reader(*this);
    ReadHistoryEntries(stream, kFileTagId, reader);
}

void CFilesMgr::Save(SYSUtils::IStreamSeq* stream)
{
    ForEach([&](CFilesMgrEntry* e) {
        WriteHistoryString(stream, kFileTagId, e->m_sId);
        WriteHistoryU64(stream, kFileTagTime, e->m_ftTime);
        WriteHistoryU64(stream, kFileTagSize, e->m_nSize);
        WriteHistoryString(stream, kFileTagSubject, e->m_sSubject);
        WriteHistoryString(stream, kFileTagSender, e->m_pUser ? e->m_pUser->GetJid() : std::u16string());
        WriteHistoryU32(stream, kFileTagNew, e->m_bNew);
        for (const CFilesMgrEntry::FileInfo& f : e->m_Files) {
            WriteHistoryU64(stream, kFileTagFileSize, f.m_nSize);
            WriteHistoryString(stream, kFileTagFileName, f.m_sName);
            WriteHistoryString(stream, kFileTagFileWid, f.m_sWid);
        }
        WriteHistoryEnd(stream);
    });
}

} // namespace hist
