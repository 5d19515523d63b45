#include "model/VCLRMgr.h"

#include "model/FlvReader.h"
#include "model/FormatFileSize.h"
#include "model/GUIUser.h"
#include "model/HistFormat.h"
#include "model/MsgCatalog.h"
#include "model/RecordedCallInfo.h"
#include "model/AppHelpers.h"
#include "model/VCMgr.h"
#include "model/XmlChildReaders.h"
#include "runtime/XmlDom.h"
#include "platform/threads/File.h"
#include "platform/threads/FileInfo.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/ScanNumber.h"
#include "runtime/SettingsFolders.h"
#include "runtime/SettingsReg.h"
#include "runtime/SysUtilsException.h"
#include "services/AppIds.h"
#include "services/MainDlg.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include <set>
#include <vector>

#define VCLR_LOG(...) LogWrite(LOG_SITE_NAMED("hist", u"VCLRMgr", LOG_ERROR), __VA_ARGS__)

namespace hist {

namespace {

enum : DWORD {
    kTagName = 0x20001,
    kTagProgress = 0x402,
    kTagFileId = 0x20003,
    kTagTitle = 0x20004,
};

constexpr WCHAR kLiveExtension[] = u".VideoRec2";
constexpr WCHAR kFlvExtension[] = u".flv";
constexpr char kVelmoTag[] = "onVelmoData";

std::function<CVCLRMgrEntry*()>& ConvertingSource()
{
    static std::function<CVCLRMgrEntry*()> source;
    return source;
}

// The name without `extension` (compared without regard to ASCII case, as the shell's patterns
// match); empty when the file has another extension or nothing before it.
std::u16string StripExtension(const std::u16string& file, std::u16string_view extension)
{
    if (file.size() <= extension.size())
        return {};
    const size_t at = file.size() - extension.size();
    for (size_t i = 0; i < extension.size(); ++i)
        if (win::WCharToLower(file[at + i]) != win::WCharToLower(extension[i]))
            return {};
    return file.substr(0, at);
}

// A child element of `parent` by name, or null.
NETUtils::IXmlNamedNode* ChildElement(NETUtils::IXmlNamedNode* parent, std::u16string_view name)
{
    ComQIPtr<NETUtils::IXmlElement> element(parent);
    if (!element)
        return nullptr;
    for (NETUtils::IXmlNamedNode* c = element->GetFirstChild(); c; c = c->GetNext()) {
        if (c->GetKind() != NETUtils::XML_NODE_ELEMENT)
            continue;
        SYSUtils::WStrRef n;
        c->GetName(n);
        if (n.Str() == name)
            return c;
    }
    return nullptr;
}

// A number in a child element's text; a missing child leaves `out` unchanged, a text without a
// number raises.
template <class T>
void ReadChildNumber(NETUtils::IXmlNamedNode* parent, std::u16string_view name, T& out)
{
    NETUtils::IXmlNamedNode* child = ChildElement(parent, name);
    if (!child)
        return;
    const std::u16string text = XmlElementText(child);
    size_t pos = 0;
    T value{};
    if (!ModelScan::ScanUnsigned(text, pos, value))
        throw CXmlNumberError();
    out = value;
}

// HTML text for a page: quotes, '<' and '&' as character references.
std::u16string HtmlEscape(std::u16string_view text)
{
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::u16string WebPortalUrl(std::u16string_view path)
{
    CSettingsReg::CConn conn;
    conn.Load();
    return CWebEndpoint::MakeUrl(conn.WebPortal, path);
}

class CVCLRReader final : public IHistEntryReader {
public:
    explicit CVCLRReader(CVCLRMgr& mgr) : m_mgr(mgr) {}
    void BeginEntry(CHistReader& r) override
    {
        const std::u16string name = r.ReadString();
        m_current = nullptr;
        m_mgr.ForEach([&](CVCLRMgrEntry* e) {
            if (!m_current && e->m_nStatus == CVCLRMgrEntry::kStatusConverted && e->m_sName == name)
                m_current = e;
        });
        if (m_current) {
            m_current->m_nStatus = CVCLRMgrEntry::kStatusUploaded;
            m_current->m_nProgress = 0;
        }
    }
    bool ReadField(DWORD tag, CHistReader& r) override
    {
        switch (tag) {
        case kTagProgress: {
            const DWORD v = r.ReadU32();
            if (m_current)
                m_current->m_nProgress = v;
            return true;
        }
        case kTagFileId: {
            std::u16string id = r.ReadString();
            if (!m_current)
                return true;
            if (m_current->m_sFileId.empty()) {
                m_current->m_sFileId = std::move(id);
            } else if (m_current->m_sFileId != id) {
                // The file was stamped with another id since the upload.
                m_current->m_nStatus = CVCLRMgrEntry::kStatusConverted;
                m_current->m_nProgress = 0;
            }
            return true;
        }
        case kTagTitle: {
            std::u16string title = r.ReadString();
            if (m_current)
                m_current->m_sTitle = std::move(title);
            return true;
        }
        default: return false;
        }
    }
    void EndEntry() override { m_current = nullptr; }
    void DropEntry() override { m_current = nullptr; }

private:
    CVCLRMgr& m_mgr;
    CVCLRMgrEntry* m_current = nullptr;
};

} // namespace

CVCLRMgrEntry* GetConvertingEntry()
{
    const auto& source = ConvertingSource();
    return source ? source() : nullptr;
}

void SetConvertingEntrySource(std::function<CVCLRMgrEntry*()> source) { ConvertingSource() = std::move(source); }

void NotifyVCLRStatus(WORD status, std::u16string_view fileId)
{
    IMainDlgHost* host = GetMainDlgHost();
    CSubject* subject = host ? host->MainWindowSubject() : nullptr;
    if (!subject)
        return;
    CObjPtr<CEvt_VCLR_STATUS> event(new CEvt_VCLR_STATUS(status, fileId));
    subject->Notify(event.Get());
}

std::u16string UrlEncodeText(std::u16string_view text)
{
    static constexpr std::u16string_view kReserved = u"$&+,/:;=?@ \"<>#%{}|\\^~[]'";
    std::u16string out;
    for (char16_t c : text) {
        if (kReserved.find(c) == std::u16string_view::npos)
            out.push_back(c);
        else
            out += win::FormatW(u"%%%02x", static_cast<unsigned>(c & 0xFF));
    }
    return out;
}

// ---- entries -------------------------------------------------------------------------------------

CVCLRMgrEntry::CVCLRMgrEntry() : m_pUsers(new CGUIUsers) {}

const std::u16string& CVCLRMgrEntry::Key() const
{
    static const std::u16string none;
    return none;
}

void CVCLRMgrEntry::Remove()
{
    if (CVCLRMgr* mgr = GetOwner())
        mgr->RemoveEntry(this);
}

void CVCLRMgrEntry::RemoveLocalCopy()
{
    if (IsServerCopy())
        m_sName.clear();
    else
        Remove();
}

bool CVCLRMgrEntry::HasFile() const { return !IsLive() && !m_sName.empty(); }

void CVCLRMgrEntry::ForgetServerCopy()
{
    if (HasFile()) {
        m_sUrl.clear();
        m_sTitle.clear();
        m_nStatus = kStatusConverted;
    } else {
        Remove();
    }
}

void CVCLRMgrEntry::SaveAndNotify()
{
    CVCLRMgr* mgr = GetOwner();
    if (m_nStatus == kStatusOnServer) {
        m_nStatus = kStatusConverted;
        if (mgr)
            mgr->m_bNeedsServerRefresh = true;
    }
    if (!mgr)
        return;
    if (!mgr->GetPath().empty())
        mgr->Save();
    mgr->OnChanged(0);
}

std::u16string CVCLRMgrEntry::GetFilePath() const
{
    std::u16string path = GetRecordedFilesFolder(false);
    AppendPathComponent(path, m_sName + kFlvExtension);
    return path;
}

std::u16string CVCLRMgrEntry::GetDurationText() const
{
    return win::FormatW(u"%02I32u:%02I32u", m_nDuration / 60, m_nDuration % 60);
}

std::u16string CVCLRMgrEntry::GetDateText() const { return m_ftTime ? FileTimeText(m_ftTime) : std::u16string(); }

std::u16string CVCLRMgrEntry::GetStatusText() const
{
    switch (m_nStatus) {
    case kStatusFailed: return i18n::MsgCatalog::GetText(u"Error occurred");
    case kStatusLive:
        if (GetConvertingEntry() == this)
            return win::FormatW(u"%u", m_nProgress);
        return i18n::MsgCatalog::GetText(u"Queued");
    default: return win::FormatW(u"(%s)", FormatFileSize(m_nSize).c_str());
    }
}

std::u16string CVCLRMgrEntry::GetPlayUrl() const
{
    // The location keeps its separators; each part of it, and the file id, is escaped.
    std::u16string location;
    size_t start = 0;
    for (;;) {
        const size_t slash = m_sUrl.find(u'/', start);
        location += UrlEncodeText(std::u16string_view(m_sUrl).substr(start, slash - start));
        if (slash == std::u16string::npos)
            break;
        location += u'/';
        start = slash + 1;
    }
    return WebPortalUrl(location + u"/" + UrlEncodeText(m_sFileId));
}

std::u16string CVCLRMgrEntry::GetEmbedHtml(std::u16string& pageUrlOut) const
{
    const std::u16string base = HtmlEscape(WebPortalUrl(u""));
    const std::u16string file = UrlEncodeText(GetPlayUrl());
    pageUrlOut = WebPortalUrl(u"fplayer/vod.aspx?name=" + UrlEncodeText(m_sFileId));
    return win::FormatW(
        u"<html>\r\n"
        u"<script type='text/javascript' src='%sfplayer/jwplayer/swfobject.js'></script>\r\n"
        u"<body>\r\n"
        u"<div id='mediaspace'></div>\r\n"
        u"<script type='text/javascript'>\r\n"
        u"var so = new SWFObject('%sfplayer/jwplayer/player.swf','ply','500','360','9','#FFFFFF');\r\n"
        u"so.addParam('allowfullscreen','true');\r\n"
        u"so.addParam('allowscriptaccess','always');\r\n"
        u"so.addParam('wmode','opaque');\r\n"
        u"so.addVariable('image','%sfplayer/images/jw/jw_first_frame.png');\r\n"
        u"so.addVariable('file','%s');\r\n"
        u"so.addVariable('skin','%sfplayer/jwplayer/skin/beelden.zip');\r\n"
        u"so.write('mediaspace');\r\n"
        u"</script>\r\n"
        u"</body>\r\n"
        u"</html>\r\n",
        base.c_str(), base.c_str(), base.c_str(), file.c_str(), base.c_str());
}

void CVCLRMgrEntry::AddParticipant(const std::u16string& id)
{
    if (CObjPtr<CGUIUser> user = ParticipantById(id))
        m_pUsers->SetAt(user->GetUserName(), user);
}

void CVCLRMgrEntry::ReadFlvInfo(const std::u16string& path)
{
    m_nStatus = kStatusConverted;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        SYSUtils::RaiseLastError();
    std::string creator;
    bool hadVelmoTag = false;
    ULONGLONG velmoTagAt = 0;
    ULONGLONG fileSize = 0;
    auto apply = [&](const FlvCtx::Script_EntryList& values) {
        for (size_t i = 0; i < values.GetCount(); ++i) {
            const FlvCtx::Script_Entry& v = values.At(i);
            const std::string* text = v.AsText();
            if (!text)
                continue;
            if (v.name == "Participant") {
                const std::u16string id = win::Utf8ToUtf16(*text);
                const size_t at = id.find(u'@');
                if (CGUIUser::UserTypeFromJid(id) == USER_PHONE_NUMBER || (at != std::u16string::npos && at > 0))
                    AddParticipant(id);
            } else if (v.name == "FileId") {
                m_sFileId = win::Utf8ToUtf16(*text);
            } else if (v.name == "Creator") {
                creator = *text;
            }
        }
    };
    try {
        CFlvReader reader;
        FlvCtx::Script_EntryList list;
        FlvCtx::Script_EcmArr* meta = reader.Open(file, list);
        m_nDuration = static_cast<DWORD>((static_cast<ULONGLONG>(reader.m_nDuration) + 999) / 1000);
        win::FileFacts facts;
        if (win::GetFileFacts(path, facts)) {
            m_ftTime = facts.birthTimeKnown ? facts.creationTime : facts.lastWriteTime;
            m_nSize = static_cast<DWORD>(facts.size);
            fileSize = facts.size;
        }
        if (meta)
            apply(meta->m_List);
        FlvCtx::Script_EntryList last;
        ULONGLONG position = 0;
        BYTE type = 0;
        if (reader.ReadLastTag(last, position, &type) && type == FlvCtx::Tag_Script) {
            if (const FlvCtx::Script_Entry* velmo = last.Find(kVelmoTag); velmo && velmo->AsList()) {
                apply(velmo->AsList()->m_List);
                hadVelmoTag = true;
                velmoTagAt = position;
            }
        }
    } catch (...) {
        CloseHandle(file);
        throw;
    }
    CloseHandle(file);
    if (!m_sFileId.empty())
        return;
    GUID guid{};
    if (FAILED(NewRandomGuid(&guid)))
        SYSUtils::RaiseError(E_FAIL, nullptr);
    m_sFileId = win::GuidToString(guid);
    FlvCtx::Script_Entry top(kVelmoTag);
    top.AddString("Creator", win::Utf8ToUtf16(creator));
    top.AddString("FileId", m_sFileId);
    const size_t n = m_pUsers->GetCount();
    for (size_t i = 0; i < n; ++i)
        if (CObjPtr<CGUIUser> u = m_pUsers->GetAt(i))
            top.AddString("Participant", u->GetJid());
    try {
        FlvCtx::WriteScriptTagAt(path, hadVelmoTag ? velmoTagAt : fileSize, top);
    } catch (...) {
        m_sFileId.clear();
        throw;
    }
}

void CVCLRMgrEntry::FillFromServer(NETUtils::IXmlNamedNode* element)
{
    if (NETUtils::IXmlNamedNode* name = ChildElement(element, u"name"))
        m_sTitle = XmlElementText(name);
    ReadChildNumber(element, u"date", m_ftTime);
    ReadChildNumber(element, u"duration", m_nDuration);
    ReadChildNumber(element, u"size", m_nSize);
    if (NETUtils::IXmlNamedNode* url = ChildElement(element, u"url")) {
        m_sUrl = XmlElementText(url);
        for (char16_t& c : m_sUrl)
            if (c == u'\\')
                c = u'/';
    }
    if (NETUtils::IXmlNamedNode* users = ChildElement(element, u"userlist")) {
        const std::u16string list = XmlElementText(users);
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(u';', start);
            if (end == std::u16string::npos)
                end = list.size();
            if (end > start)
                AddParticipant(list.substr(start, end - start));
            start = end + 1;
        }
    }
}

// ---- the store -----------------------------------------------------------------------------------

CVCLRMgrEntry* CVCLRMgr::AddEntry()
{
    DynObjPtr<CVCLRMgrEntry> e(new CVCLRMgrEntry);
    LinkEntry(e.Get());
    return e.Get(); // held by the store
}

void CVCLRMgr::RemoveEntry(CVCLRMgrEntry* entry) { UnlinkEntry(entry); }

CVCLRMgrEntry* CVCLRMgr::FindByFileId(const std::u16string& fileId, const CVCLRMgrEntry* except) const
{
    if (fileId.empty())
        return nullptr;
    CVCLRMgrEntry* found = nullptr;
    ForEach([&](CVCLRMgrEntry* e) {
        if (!found && e != except && e->m_sFileId == fileId)
            found = e;
    });
    return found;
}

bool CVCLRMgr::HasFileId(const CVCLRMgrEntry* entry, std::u16string_view fileId)
{
    const std::u16string& own = entry->m_sFileId;
    if (own.empty() || fileId.empty())
        return false;
    return fileId == own || (fileId.size() == own.size() + 4 && fileId.substr(0, own.size()) == own &&
                             fileId.substr(own.size()) == u".flv");
}

std::u16string CVCLRMgr::BuildRecordedFilesXml(int filter, std::u16string_view fileId) const
{
    SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlCreateDocument();
    if (!doc)
        return {};
    auto u8 = [](const std::u16string& t) { return win::Utf16ToUtf8(t); };
    Poco::AutoPtr<Poco::XML::Element> root = doc->createElement("files");
    doc->appendChild(root);
    ForEach([&](CVCLRMgrEntry* e) {
        bool passes = false;
        switch (filter) {
        case kFilesLocal: passes = !e->m_sName.empty() && !e->IsLive(); break;
        case kFilesPublished: passes = e->IsServerCopy(); break;
        case kFilesCreated:
        case kFilesUploaded: passes = HasFileId(e, fileId); break;
        default: break;
        }
        if (!passes)
            return;
        Poco::AutoPtr<Poco::XML::Element> file = doc->createElement("file");
        if (filter == kFilesLocal || filter == kFilesCreated) {
            file->setAttribute("path", u8(e->GetFilePath()));
            file->setAttribute("name", u8(e->m_sName));
        } else {
            std::u16string viewUrl;
            const std::u16string embed = e->GetEmbedHtml(viewUrl);
            file->setAttribute("name", u8(e->m_sTitle));
            file->setAttribute("EmbedCode", u8(embed));
            file->setAttribute("ViewURL", u8(viewUrl));
            file->setAttribute("FileURL", u8(e->GetPlayUrl()));
        }
        file->setAttribute("id", u8(e->m_sFileId));
        file->setAttribute("size", std::to_string(static_cast<uint32_t>(e->m_nSize)));
        file->setAttribute("duration", std::to_string(static_cast<uint32_t>(e->m_nDuration)));
        file->setAttribute("time", std::to_string(static_cast<uint64_t>(e->m_ftTime)));
        const size_t count = e->m_pUsers ? e->m_pUsers->GetCount() : 0;
        if (count > 0) {
            Poco::AutoPtr<Poco::XML::Element> users = doc->createElement("users");
            for (size_t i = 0; i < count; ++i) {
                const CObjPtr<CGUIUser> u = e->m_pUsers->GetAt(i);
                if (!u)
                    continue;
                Poco::AutoPtr<Poco::XML::Element> user = doc->createElement("user");
                user->setAttribute("id", u8(u->GetUserName()));
                users->appendChild(user);
            }
            file->appendChild(users);
        }
        root->appendChild(file);
    });
    return win::Utf8ToUtf16(SYSUtils::XmlDocumentTextInOrder(doc));
}

CVCLRMgr::Counts CVCLRMgr::GetCounts() const
{
    Counts c;
    ForEach([&](CVCLRMgrEntry* e) {
        if (e->IsLive())
            ++c.live;
        else if (!e->m_sName.empty())
            ++c.converted;
        if (e->m_nStatus >= CVCLRMgrEntry::kStatusUploading && e->m_nStatus <= CVCLRMgrEntry::kStatusUploaded)
            ++c.published;
        if (e->IsServerCopy())
            ++c.server;
    });
    return c;
}

void CVCLRMgr::ForgetServerCopies()
{
    ForEach([](CVCLRMgrEntry* e) {
        if (e->IsServerCopy())
            e->ForgetServerCopy();
    });
}

void CVCLRMgr::BeforeLoad()
{
    CObjPtr<CGUIUser> me = GetSignedInUser();
    m_sUserName = me ? me->GetUserName() : std::u16string();
    Rescan();
}

void CVCLRMgr::Rescan()
{
    if (m_sUserName.empty())
        return;
    const bool live = ScanFolder(kScanLive);
    const bool converted = ScanFolder(kScanConverted);
    if (live || converted)
        OnChanged(0);
}

bool CVCLRMgr::ScanFolder(ScanKind kind)
{
    const bool liveKind = kind == kScanLive;
    std::multiset<std::u16string> known;
    ForEach([&](CVCLRMgrEntry* e) {
        if (liveKind ? e->IsLive() : (!e->IsLive() && !e->m_sName.empty()))
            known.insert(e->m_sName);
    });
    std::u16string folder;
    if (liveKind)
        GetUsersFolder(folder, false, m_sUserName.c_str());
    else
        folder = GetRecordedFilesFolder(false);
    std::vector<std::u16string> files;
    if (!folder.empty())
        win::ListFolder(folder, files);
    bool changed = false;
    for (const std::u16string& file : files) {
        const std::u16string name = StripExtension(file, liveKind ? kLiveExtension : kFlvExtension);
        if (name.empty())
            continue;
        std::u16string path = folder;
        AppendPathComponent(path, file);
        win::FileFacts facts;
        if (!win::GetFileFacts(path, facts) || facts.directory)
            continue;
        if (auto it = known.find(name); it != known.end()) {
            known.erase(it); // still current
            continue;
        }
        CVCLRMgrEntry* e = AddEntry();
        e->m_sName = name;
        changed = true;
        try {
            if (liveKind) {
                RecordedCallInfo info;
                const bool complete = info.ReadFromFile(path);
                e->m_nSize = static_cast<DWORD>(facts.size);
                e->m_nStatus = complete ? CVCLRMgrEntry::kStatusLive : CVCLRMgrEntry::kStatusFailed;
                e->m_ftTime = info.m_ftStart;
                e->m_nDuration = info.m_nDuration;
                e->m_bIncomplete = complete ? 0 : 1;
                for (const std::u16string& id : info.m_Participants)
                    e->AddParticipant(id);
            } else {
                e->ReadFlvInfo(path);
                if (CVCLRMgrEntry* same = FindByFileId(e->m_sFileId, e)) {
                    same->m_sName = e->m_sName; // another copy of a known recording
                    e->Remove();
                }
            }
        } catch (...) {
            e->Remove(); // left out until the next scan
        }
    }
    // Files that are gone: a recording the service keeps stays without a name.
    std::vector<DynObjPtr<CVCLRMgrEntry>> gone;
    ForEach([&](CVCLRMgrEntry* e) {
        if (e->m_sName.empty() || (liveKind ? !e->IsLive() : e->IsLive()))
            return;
        if (auto it = known.find(e->m_sName); it != known.end()) {
            known.erase(it);
            gone.emplace_back(e);
        }
    });
    for (DynObjPtr<CVCLRMgrEntry>& e : gone) {
        changed = true;
        if (e->IsServerCopy())
            e->m_sName.clear();
        else
            e->Remove();
    }
    return changed;
}

void CVCLRMgr::UpdateFromServer(NETUtils::IXmlNamedNode* list)
{
    // The service's list completes the history, also when it cannot be read.
    SetBusy(false);
    std::multiset<std::u16string> listed;
    ForEach([&](CVCLRMgrEntry* e) {
        if (e->IsServerCopy())
            listed.insert(e->m_sFileId);
    });
    bool changed = false;
    try {
        ComQIPtr<NETUtils::IXmlElement> element(list);
        for (NETUtils::IXmlNamedNode* c = element ? element->GetFirstChild() : nullptr; c; c = c->GetNext()) {
            if (c->GetKind() != NETUtils::XML_NODE_ELEMENT)
                continue;
            NETUtils::IXmlNamedNode* idNode = ChildElement(c, u"id");
            const std::u16string id = idNode ? XmlElementText(idNode) : std::u16string();
            if (auto it = listed.find(id); it != listed.end()) {
                listed.erase(it);
                continue;
            }
            CVCLRMgrEntry* e = FindByFileId(id, nullptr);
            const bool isNew = !e;
            if (isNew) {
                e = AddEntry();
                e->m_sFileId = id;
            }
            try {
                e->FillFromServer(c);
                e->m_nStatus = CVCLRMgrEntry::kStatusOnServer;
                changed = true;
            } catch (...) {
                if (isNew)
                    e->Remove();
            }
        }
    } catch (...) {
        VCLR_LOG(u"CVCLRMgr::UpdateFromServer()");
    }
    if (changed)
        OnChanged(1);
    // What the service no longer lists.
    std::vector<DynObjPtr<CVCLRMgrEntry>> dropped;
    ForEach([&](CVCLRMgrEntry* e) {
        if (e->IsServerCopy() && listed.count(e->m_sFileId))
            dropped.emplace_back(e);
    });
    for (DynObjPtr<CVCLRMgrEntry>& e : dropped)
        e->ForgetServerCopy();
}

void CVCLRMgr::Load(SYSUtils::IStreamSeq* stream)
{
    CVCLRReader reader(*this);
    ReadHistoryEntries(stream, kTagName, reader);
}

void CVCLRMgr::Save(SYSUtils::IStreamSeq* stream)
{
    ForEach([&](CVCLRMgrEntry* e) {
        if (e->m_nStatus < CVCLRMgrEntry::kStatusUploading || e->m_nStatus > CVCLRMgrEntry::kStatusUploaded)
            return;
        WriteHistoryString(stream, kTagName, e->m_sName);
        WriteHistoryU32(stream, kTagProgress, e->m_nProgress);
        WriteHistoryString(stream, kTagFileId, e->m_sFileId);
        WriteHistoryString(stream, kTagTitle, e->m_sTitle);
        WriteHistoryEnd(stream);
    });
}

} // namespace hist
