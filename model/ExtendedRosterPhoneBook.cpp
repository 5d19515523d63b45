// The phone book of the extended roster: its two tables, the in-memory list that mirrors them, the
// replies of the phone-book service applied to both, the search by number and the local number update.
// Every value that comes from a contact, a reply or the caller is a bound parameter.
#include "model/ExtendedRosterMgr.h"

#include "model/ExtendedRosterTasks.h"
#include "model/XmlChildReaders.h"
#include "netutils/JabberStanza.h"
#include "platform/win/Text.h"

#include <charconv>
#include <deque>
#include <functional>

using NETUtils::IXmlElement;
using NETUtils::JabberXml::ChildElement;
using NETUtils::JabberXml::FindElement;

namespace {

// A run of statements with the values they bind, kept alive for the one execution.
class CStatementBatch {
public:
    void Sql(std::u16string_view sql) { m_sql += sql; }
    void Text(std::u16string text)
    {
        m_texts.push_back(std::move(text));
        m_params.emplace_back(std::u16string_view(m_texts.back()));
    }
    void Int(int32_t value) { m_params.emplace_back(value); }
    bool Empty() const { return m_sql.empty(); }
    void Exec(CppSQLite3DB& db) { db.execDML(m_sql, m_params); }

private:
    std::u16string m_sql;
    std::deque<std::u16string> m_texts;
    CppSQLite3Params m_params;
};

constexpr const WCHAR* kInsertPhoneBook =
    u"INSERT OR ROLLBACK INTO Phone_Book (phone_book_id, phone_book_guid, contact_name, contact_type_id) VALUES "
    u"(?,?,?,?);";
constexpr const WCHAR* kInsertDetails =
    u"INSERT OR ROLLBACK INTO Phone_Book_Details (phone_book_id, phone_book_guid, phone_book_data, "
    u"phone_book_data_type_id, is_default) VALUES (?,?,?,?,?);";
constexpr const WCHAR* kDeleteDetails = u"DELETE FROM Phone_Book_Details WHERE phone_book_guid = ?;";
constexpr const WCHAR* kRenameContact = u"UPDATE OR ROLLBACK Phone_Book SET contact_name = ? WHERE phone_book_guid = ?;";

// A decimal integer at the start of the text; 0 when there is none.
int32_t ToInt(std::u16string_view text)
{
    const std::string s = win::Utf16ToUtf8(text);
    int32_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

std::u16string ChildText(IXmlElement* parent, const WCHAR* name)
{
    return XmlElementText(ChildElement(parent, name));
}

// Calls `fn` for every child element of `root` in document order.
template <class Fn>
void ForEachChild(IXmlElement* root, Fn&& fn)
{
    for (IXmlElement* e = FindElement(root->GetFirstChild()); e; e = FindElement(e->GetNext()))
        fn(e);
}

// Appends the details insert of every number of `numbersOf` for the contact `id`/`guid`.
void AddNumbers(CStatementBatch& batch, CGUIUser* numbersOf, int32_t id, const std::u16string& guid)
{
    for (size_t i = 0; i < numbersOf->m_ExtraData.GetCount(); ++i) {
        CObjPtr<CGUIUser::CUserExtraData> n = numbersOf->m_ExtraData.GetAt(i);
        if (!n)
            continue;
        batch.Sql(kInsertDetails);
        batch.Int(id);
        batch.Text(guid);
        batch.Text(n->m_sNumber);
        batch.Int(n->m_nType);
        batch.Int(static_cast<int32_t>(n->m_bIsDefault));
    }
}

// Makes `target`'s numbers the number objects of `source` (shared, not copied).
void ShareNumbers(CGUIUser* target, CGUIUser* source)
{
    if (target == source)
        return;
    target->m_ExtraData.Clear();
    for (size_t i = 0; i < source->m_ExtraData.GetCount(); ++i)
        target->m_ExtraData.Add(source->m_ExtraData.GetAt(i));
}

// "%", "_" and the escape character itself match only themselves under LIKE ... ESCAPE '\'.
std::u16string EscapeLike(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'%' || c == u'_' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

class CExtendedRosterTask_DBPhoneBookGet final : public CExtendedRosterTask {
public:
    using CExtendedRosterTask::CExtendedRosterTask;
    void Run() override { m_pMgr->_DBPhoneBookGet(); }
};

// Insert, update and delete: a reply and the contacts that were sent.
class CExtendedRosterTask_DBPhoneBookChange final : public CExtendedRosterTask {
public:
    using Op = void (CExtendedRosterMgr::*)(IXmlElement*, CGUIUsers*);
    CExtendedRosterTask_DBPhoneBookChange(CExtendedRosterMgr* mgr, Op op, IXmlElement* reply, CGUIUsers* contacts)
        : CExtendedRosterTask(mgr), m_op(op), m_pReply(reply), m_pContacts(contacts)
    {
    }
    void Run() override { std::invoke(m_op, m_pMgr, m_pReply.Get(), m_pContacts.Get()); }

private:
    Op m_op;
    ComPtr<IXmlElement> m_pReply;
    CObjPtr<CGUIUsers> m_pContacts;
};

class CExtendedRosterTask_DBPhoneBookUpdateDB final : public CExtendedRosterTask {
public:
    CExtendedRosterTask_DBPhoneBookUpdateDB(CExtendedRosterMgr* mgr, IXmlElement* reply) : CExtendedRosterTask(mgr), m_pReply(reply) {}
    void Run() override { m_pMgr->_DBPhoneBookUpdateDB(m_pReply.Get()); }

private:
    ComPtr<IXmlElement> m_pReply;
};

class CExtendedRosterTask_DBPhoneBookUpdateUser final : public CExtendedRosterTask {
public:
    CExtendedRosterTask_DBPhoneBookUpdateUser(CExtendedRosterMgr* mgr, CGUIUser* contact) : CExtendedRosterTask(mgr), m_pContact(contact) {}
    void Run() override { m_pMgr->_DBPhoneBookUpdateUser(m_pContact.Get()); }

private:
    CObjPtr<CGUIUser> m_pContact;
};

class CExtendedRosterTask_DBPhoneBookGetVersion final : public CExtendedRosterTaskSync {
public:
    using CExtendedRosterTaskSync::CExtendedRosterTaskSync;
    void Run() override { m_pMgr->_DBPhoneBookGetVersion(m_nResult); }
    std::atomic<int32_t> m_nResult{-1};
};

class CExtendedRosterTask_DBPhoneBookGetUsersByPhoneNumber final : public CExtendedRosterTaskSync {
public:
    CExtendedRosterTask_DBPhoneBookGetUsersByPhoneNumber(CExtendedRosterMgr* mgr, std::u16string_view number)
        : CExtendedRosterTaskSync(mgr), m_sNumber(number), m_pResult(new CGUIUsers)
    {
    }
    void Run() override { m_pMgr->_DBPhoneBookGetUsersByPhoneNumber(m_sNumber, m_pResult.Get()); }
    std::u16string m_sNumber;
    CObjPtr<CGUIUsers> m_pResult;
};

} // namespace

// ---- queue operations and synchronous queries ----

void CExtendedRosterMgr::DBPhoneBookGet()
{
    ComPtr<CExtendedRosterTask> task(new CExtendedRosterTask_DBPhoneBookGet(this));
    PushTask(task.Get());
}

void CExtendedRosterMgr::DBPhoneBookInsert(IXmlElement* reply, CGUIUsers* contacts)
{
    ComPtr<CExtendedRosterTask> task(
        new CExtendedRosterTask_DBPhoneBookChange(this, &CExtendedRosterMgr::_DBPhoneBookInsert, reply, contacts));
    PushTask(task.Get());
}

void CExtendedRosterMgr::DBPhoneBookUpdate(IXmlElement* reply, CGUIUsers* contacts)
{
    ComPtr<CExtendedRosterTask> task(
        new CExtendedRosterTask_DBPhoneBookChange(this, &CExtendedRosterMgr::_DBPhoneBookUpdate, reply, contacts));
    PushTask(task.Get());
}

void CExtendedRosterMgr::DBPhoneBookDelete(IXmlElement* reply, CGUIUsers* contacts)
{
    ComPtr<CExtendedRosterTask> task(
        new CExtendedRosterTask_DBPhoneBookChange(this, &CExtendedRosterMgr::_DBPhoneBookDelete, reply, contacts));
    PushTask(task.Get());
}

void CExtendedRosterMgr::DBPhoneBookUpdateDB(IXmlElement* reply)
{
    ComPtr<CExtendedRosterTask> task(new CExtendedRosterTask_DBPhoneBookUpdateDB(this, reply));
    PushTask(task.Get());
}

void CExtendedRosterMgr::DBPhoneBookUpdateUser(CGUIUser* contact)
{
    ComPtr<CExtendedRosterTask> task(new CExtendedRosterTask_DBPhoneBookUpdateUser(this, contact));
    PushTask(task.Get());
}

int32_t CExtendedRosterMgr::PhoneBookGetVersion()
{
    if (!IsDBReady())
        return -1;
    ComPtr<CExtendedRosterTask_DBPhoneBookGetVersion> task(new CExtendedRosterTask_DBPhoneBookGetVersion(this));
    task->PushAndWait(kSyncWaitMs);
    return task->m_nResult.load();
}

CObjPtr<CGUIUsers> CExtendedRosterMgr::PhoneBookGetUsersByPhoneNumber(std::u16string_view number)
{
    if (!IsDBReady())
        return {};
    ComPtr<CExtendedRosterTask_DBPhoneBookGetUsersByPhoneNumber> task(
        new CExtendedRosterTask_DBPhoneBookGetUsersByPhoneNumber(this, number));
    if (!task->PushAndWait(kSyncWaitMs))
        return {};
    return task->m_pResult;
}

// ---- worker operations ----

void CExtendedRosterMgr::_DBPhoneBookGet()
{
    CObjPtr<CGUIUsers> book(new CGUIUsers);
    SetPhoneBook(book);
    if (!IsDBReady())
        return;
    try {
        CppSQLite3Query q =
            m_db.execQuery(u"select phone_book_id, phone_book_guid, contact_name,contact_type_id FROM Phone_Book");
        for (; !q.eof(); q.nextRow()) {
            const int32_t id = XrFieldNumber<int32_t>(q, 0);
            const std::u16string guid = XrFieldText(q, 1);
            const std::u16string name = XrFieldText(q, 2);
            const int32_t type = XrFieldNumber<int32_t>(q, 3);
            CObjPtr<CGUIUser> contact;
            if (type == kTypeServiceContact && name.find(u'@') != std::u16string::npos)
                contact = CGUIUser::Create(true, false, name, id, guid);
            else if (type == kTypePhoneBookOnly)
                contact = CGUIUser::Create(true, true, name, id, guid);
            if (!contact)
                continue;
            CppSQLite3Query d = m_db.execQuery(
                u"select phone_book_data, phone_book_data_type_id, is_default FROM Phone_Book_Details WHERE "
                u"phone_book_guid = ?",
                {CppSQLite3Param(guid)});
            contact->m_ExtraData.Clear();
            for (; !d.eof(); d.nextRow()) {
                CObjPtr<CGUIUser::CUserExtraData> n(new CGUIUser::CUserExtraData);
                n->m_sNumber = XrFieldText(d, 0);
                n->m_nType = XrFieldNumber<int32_t>(d, 1);
                n->m_bIsDefault = static_cast<DWORD>(XrFieldNumber<int32_t>(d, 2));
                contact->m_ExtraData.Add(n);
            }
            book->SetAt(contact->GetUserName(), contact);
        }
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBPhoneBookGet() - failed , reason: %s\n", e.errorMessage());
    }
    OnDBPhoneBookGet(book.Get());
}

void CExtendedRosterMgr::_DBPhoneBookInsert(IXmlElement* reply, CGUIUsers* contacts)
{
    CObjPtr<CGUIUsers> inserted(new CGUIUsers);
    IXmlElement* version = reply ? ChildElement(reply, u"phone_version") : nullptr;
    if (version && contacts) {
        bool allDone = true;
        ForEachChild(reply, [&](IXmlElement* item) {
            IXmlElement* idNode = ChildElement(item, u"id");
            IXmlElement* guidNode = ChildElement(item, u"guid");
            if (!idNode || !guidNode)
                return;
            const int32_t id = ToInt(XmlElementText(idNode));
            if (id == -1)
                return;
            const std::u16string guid = XmlElementText(guidNode);
            CObjPtr<CGUIUser> given = contacts->Lookup(guid);
            if (!given)
                return;
            const bool pbOnly = given->IsPhoneBookUser();
            const std::u16string name = pbOnly ? given->GetDisplayName() : given->GetJid();
            CObjPtr<CGUIUser> contact = CGUIUser::Create(true, pbOnly, name, id, guid);
            if (!contact)
                return;
            CStatementBatch batch;
            batch.Sql(kInsertPhoneBook);
            batch.Int(contact->m_nPhoneBookId);
            batch.Text(contact->GetPhoneBookGuid());
            batch.Text(name);
            batch.Int(pbOnly ? kTypePhoneBookOnly : kTypeServiceContact);
            AddNumbers(batch, given.Get(), contact->m_nPhoneBookId, contact->GetPhoneBookGuid());
            ShareNumbers(contact.Get(), given.Get());
            if (contact->m_ExtraData.GetCount() == 0) {
                allDone = false;
                return;
            }
            try {
                m_db.execDML(u"begin transaction;");
                batch.Exec(m_db);
                m_db.execDML(u"commit transaction;");
                CObjPtr<CGUIUsers> book = GetPhoneBook();
                if (book)
                    book->SetAt(contact->GetUserName(), contact);
                inserted->SetAt(contact->GetUserName(), contact);
            } catch (const CppSQLite3Exception& e) {
                RollbackQuietly();
                allDone = false;
                XR_LOG_ERROR(u"CExtendedRosterMgr::_DBPhoneBookInsert() - failed , reason: %s\n", e.errorMessage());
            }
        });
        if (allDone) {
            UpdatePhoneBookVersion(version, u"CExtendedRosterMgr::_DBPhoneBookInsert() - failed , reason: %s\n");
        }
    }
    _SendPhoneBookUISetState();
    OnDBPhoneBookInsert(inserted.Get());
}

void CExtendedRosterMgr::_DBPhoneBookUpdate(IXmlElement* reply, CGUIUsers* contacts)
{
    CObjPtr<CGUIUsers> updated(new CGUIUsers);
    IXmlElement* version = reply ? ChildElement(reply, u"phone_version") : nullptr;
    if (version && contacts) {
        bool allDone = true;
        ForEachChild(reply, [&](IXmlElement* item) {
            if (!ChildElement(item, u"id") || !ChildElement(item, u"guid"))
                return;
            CObjPtr<CGUIUser> given = contacts->Lookup(ChildText(item, u"guid"));
            if (!given)
                return;
            if (!UpdateContactRows(given.Get(), u"CExtendedRosterMgr::_DBPhoneBookUpdate() - failed , reason: %s\n")) {
                allDone = false;
                return;
            }
            if (CObjPtr<CGUIUser> found = ApplyToPhoneBook(given.Get()))
                updated->SetAt(found->GetUserName(), found);
        });
        if (allDone) {
            UpdatePhoneBookVersion(version, u"CExtendedRosterMgr::_DBPhoneBookUpdate() - failed , reason: %s\n");
        }
    }
    _SendPhoneBookUISetState();
    OnDBPhoneBookUpdate(updated.Get());
}

void CExtendedRosterMgr::UpdatePhoneBookVersion(IXmlElement* version, const WCHAR* failure)
{
    try {
        m_db.execDML(u"UPDATE Versions set version=? WHERE version_id=1;", {CppSQLite3Param(XmlElementText(version))});
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(failure, e.errorMessage());
    }
}

bool CExtendedRosterMgr::UpdateContactRows(CGUIUser* contact, const WCHAR* failure)
{
    const std::u16string guid = contact->GetPhoneBookGuid();
    CStatementBatch batch;
    batch.Sql(kDeleteDetails);
    batch.Text(guid);
    if (contact->IsPhoneBookUser()) {
        batch.Sql(kRenameContact);
        batch.Text(contact->GetDisplayName());
        batch.Text(guid);
    }
    AddNumbers(batch, contact, contact->m_nPhoneBookId, guid);
    if (contact->m_ExtraData.GetCount() == 0)
        return false;
    try {
        m_db.execDML(u"begin transaction;");
        batch.Exec(m_db);
        m_db.execDML(u"commit transaction;");
    } catch (const CppSQLite3Exception& e) {
        RollbackQuietly();
        XR_LOG_ERROR(failure, e.errorMessage());
        return false;
    }
    return true;
}

CObjPtr<CGUIUser> CExtendedRosterMgr::ApplyToPhoneBook(CGUIUser* given)
{
    CObjPtr<CGUIUsers> book = GetPhoneBook();
    CObjPtr<CGUIUser> found = book ? book->Lookup(given->GetUserName()) : CObjPtr<CGUIUser>();
    if (!found)
        return {};
    if (found->IsPhoneBookUser() && found.Get() != given)
        found->SetDisplayName(given->GetDisplayName());
    ShareNumbers(found.Get(), given);
    return found;
}

void CExtendedRosterMgr::_DBPhoneBookDelete(IXmlElement* reply, CGUIUsers* contacts)
{
    CObjPtr<CGUIUsers> removed(new CGUIUsers);
    bool allDone = true;
    bool stop = false;
    auto removal = [&](CGUIUser* given, const std::u16string& guid) {
        try {
            m_db.execDML(u"begin transaction;");
            m_db.execDML(u"DELETE FROM Phone_Book_Details WHERE phone_book_guid = ?;DELETE FROM Phone_Book WHERE "
                         u"phone_book_guid = ?;",
                         {CppSQLite3Param(guid), CppSQLite3Param(guid)});
            m_db.execDML(u"commit transaction;");
            const std::u16string userName = given->GetUserName();
            CObjPtr<CGUIUsers> book = GetPhoneBook();
            CObjPtr<CGUIUser> found = book ? book->Lookup(userName) : CObjPtr<CGUIUser>();
            if (book)
                book->SetAt(userName, nullptr);
            if (!found)
                return;
            removed->SetAt(userName, found);
            if (!found->IsPhoneBookUser()) {
                found->m_ExtraData.Clear();
                found->m_nPhoneBookId = -1;
                found->SetPhoneBookGuid(u"");
            } else {
                CriticalSectionLock g(GetUserDirectoryLock());
                GetUserDirectory().SetAt(userName, nullptr);
            }
        } catch (const CppSQLite3Exception& e) {
            allDone = false;
            XR_LOG_ERROR(u"CExtendedRosterMgr::_DBPhoneBookDelete() - failed , reason: %s\n", e.errorMessage());
            try {
                m_db.execDML(u"rollback transaction;");
            } catch (...) {
                stop = true; // a failing rollback ends the operation without a result
            }
        }
    };
    if (reply) {
        IXmlElement* version = ChildElement(reply, u"phone_version");
        if (version && contacts) {
            ForEachChild(reply, [&](IXmlElement* item) {
                if (stop || !ChildElement(item, u"id") || !ChildElement(item, u"guid"))
                    return;
                const std::u16string guid = ChildText(item, u"guid");
                if (CObjPtr<CGUIUser> given = contacts->Lookup(guid))
                    removal(given.Get(), guid);
            });
            if (stop)
                return;
            if (allDone) {
                UpdatePhoneBookVersion(version, u"CExtendedRosterMgr::_DBPhoneBookDelete() - failed , reason: %s\n");
            }
        }
    } else if (contacts) {
        for (size_t i = 0; i < contacts->GetCount() && !stop; ++i)
            if (CObjPtr<CGUIUser> given = contacts->GetAt(i))
                removal(given.Get(), given->GetPhoneBookGuid());
        if (stop)
            return;
    }
    _SendPhoneBookUISetState();
    OnDBPhoneBookDelete(removed.Get());
}

void CExtendedRosterMgr::_DBPhoneBookUpdateDB(IXmlElement* reply)
{
    if (!reply)
        return;
    if (IXmlElement* version = ChildElement(reply, u"phone_version")) {
        bool written = false;
        try {
            m_db.execDML(u"begin transaction;");
            m_db.execDML(u"DELETE FROM Phone_Book_Details;DELETE FROM Phone_Book;");
            ForEachChild(reply, [&](IXmlElement* item) {
                IXmlElement* type = ChildElement(item, u"type");
                IXmlElement* name = ChildElement(item, u"name");
                IXmlElement* id = ChildElement(item, u"id");
                IXmlElement* guid = ChildElement(item, u"guid");
                if (!type || !name || !id || !guid)
                    return;
                CStatementBatch batch;
                batch.Sql(kInsertPhoneBook);
                batch.Text(XmlElementText(id));
                batch.Text(XmlElementText(guid));
                batch.Text(XmlElementText(name));
                batch.Text(XmlElementText(type));
                ForEachChild(item, [&](IXmlElement* number) {
                    IXmlElement* data = ChildElement(number, u"data");
                    IXmlElement* kind = ChildElement(number, u"type");
                    IXmlElement* def = ChildElement(number, u"default");
                    if (!data || !kind || !def)
                        return;
                    batch.Sql(kInsertDetails);
                    batch.Text(XmlElementText(id));
                    batch.Text(XmlElementText(guid));
                    batch.Text(XmlElementText(data));
                    batch.Text(XmlElementText(kind));
                    batch.Text(XmlElementText(def));
                });
                batch.Exec(m_db);
            });
            m_db.execDML(u"commit transaction;");
            written = true;
        } catch (const CppSQLite3Exception& e) {
            RollbackQuietly();
            XR_LOG_ERROR(u"CExtendedRosterMgr::_DBPhoneBookUpdateDB() - failed , reason: %s\n", e.errorMessage());
        }
        if (written) {
            UpdatePhoneBookVersion(version, u"CExtendedRosterMgr::_DBPhoneBookUpdateDB() - failed , reason: %s\n");
        }
    }
    _DBPhoneBookGet();
}

void CExtendedRosterMgr::_DBPhoneBookGetVersion(std::atomic<int32_t>& result)
{
    int32_t value = -1;
    try {
        if (m_db.isOpen())
            value = m_db.execScalar(u"select version from Versions where version_id = 1");
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBPhoneBookGetVersion() - error reason: %s\n", e.errorMessage());
    }
    result.store(value);
}

void CExtendedRosterMgr::_DBPhoneBookGetUsersByPhoneNumber(std::u16string_view number, CGUIUsers* result)
{
    if (!IsDBReady() || !result)
        return;
    try {
        const std::u16string pattern = EscapeLike(number);
        CppSQLite3Query q = m_db.execQuery(
            u"SELECT phone_book_id, phone_book_guid, contact_name, contact_type_id FROM Phone_Book WHERE "
            u"phone_book_guid IN (SELECT phone_book_guid FROM Phone_Book_Details WHERE phone_book_data LIKE ? "
            u"ESCAPE '\\')",
            {CppSQLite3Param(pattern)});
        for (; !q.eof(); q.nextRow()) {
            const int32_t id = XrFieldNumber<int32_t>(q, 0);
            const std::u16string guid = XrFieldText(q, 1);
            const std::u16string name = XrFieldText(q, 2);
            const int32_t type = XrFieldNumber<int32_t>(q, 3);
            if (type != kTypeServiceContact && type != kTypePhoneBookOnly)
                continue;
            CObjPtr<CGUIUser> contact = CGUIUser::Create(true, type == kTypePhoneBookOnly, name, id, guid);
            if (contact)
                result->SetAt(contact->GetUserName(), contact);
        }
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBPhoneBookGetUsersByPhoneNumber() - failed , reason: %s\n",
                     e.errorMessage());
    }
}

void CExtendedRosterMgr::_DBPhoneBookUpdateUser(CGUIUser* contact)
{
    if (!contact)
        return;
    if (!UpdateContactRows(contact, u"CExtendedRosterMgr::_DBPhoneBookUpdateUser() - failed , reason: %s\n"))
        return;
    if (CObjPtr<CGUIUser> found = ApplyToPhoneBook(contact)) {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        list->SetAt(found->GetUserName(), found);
        OnDBPhoneBookUpdate(list.Get());
    }
}
