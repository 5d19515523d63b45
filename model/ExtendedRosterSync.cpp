// The phone book's master copy lives on the phone-book web service: every change goes there first and only
// the service's reply changes the database. Here: the requests and their reply handlers, the contact
// limit and its message box, the user-interface state events with their retry actions, the validations
// that run on the database worker before a validated insert or update, and the manager's own reaction to
// its validation results.
#include "model/ExtendedRosterMgr.h"

#include "model/ExtendedRosterTasks.h"
#include "model/MsgCatalog.h"
#include "model/VCard.h"
#include "platform/win/Format.h"
#include "services/Dialogs.h"
#include "services/NetUsage.h"
#include "services/Soap.h"
#include "services/SoapMethods.h"

#include <functional>
#include <memory>

using NETUtils::IXmlElement;

namespace {

// The limit box's text is formatted into a buffer of this many characters (terminator included).
constexpr size_t kLimitTextChars = 520;

int32_t ContactTypeId(CGUIUser* contact) { return contact->IsPhoneBookUser() ? kTypePhoneBookOnly : kTypeServiceContact; }

// What the phone book calls a contact: the display name of a phone-book-only contact, else the bare jid.
std::u16string ContactName(CGUIUser* contact)
{
    return contact->IsPhoneBookUser() ? contact->GetDisplayName() : contact->GetJid();
}

// One contact record of a request: guid always, the id and the name with the numbers when asked.
void AddContactRecord(SOAPUtils::CSoapElement& contacts, CGUIUser* contact, bool withId, bool withDetails)
{
    SOAPUtils::CSoapElement& record = contacts.Add("contact");
    record["guid"] = contact->GetPhoneBookGuid();
    if (withId)
        record["id"] = win::FormatW(u"%d", contact->m_nPhoneBookId);
    if (!withDetails)
        return;
    record["name"] = ContactName(contact);
    record["type"] = contact->IsPhoneBookUser() ? u"2" : u"1";
    for (size_t i = 0; i < contact->m_ExtraData.GetCount(); ++i) {
        CObjPtr<CGUIUser::CUserExtraData> number = contact->m_ExtraData.GetAt(i);
        if (!number)
            continue;
        SOAPUtils::CSoapElement& item = record.Add("item");
        item["data"] = number->m_sNumber;
        item["type"] = win::FormatW(u"%d", number->m_nType);
        item["default"] = win::FormatW(u"%u", number->m_bIsDefault);
    }
}

// The first `count` contacts of the list as records.
void AddContactRecords(SOAPUtils::CInputTable& input, CGUIUsers* contacts, size_t count, bool withId, bool withDetails)
{
    SOAPUtils::CSoapElement& group = input.Group("contacts");
    for (size_t i = 0; contacts && i < count; ++i)
        if (CObjPtr<CGUIUser> contact = contacts->GetAt(i))
            AddContactRecord(group, contact.Get(), withId, withDetails);
}

// The list without duplicates, first of equal keys kept: a phone-book-only contact is known by its
// trimmed display name, any other by its user name.
CObjPtr<CGUIUsers> UniqueContacts(CGUIUsers* contacts)
{
    CObjPtr<CGUIUsers> unique(new CGUIUsers);
    for (size_t i = 0; contacts && i < contacts->GetCount(); ++i) {
        CObjPtr<CGUIUser> contact = contacts->GetAt(i);
        if (!contact)
            continue;
        const std::u16string key = contact->IsPhoneBookUser()
                                       ? contact_text::Trim(contact->GetDisplayName()) + kPhoneBookDomain
                                       : contact->GetUserName();
        if (!unique->Lookup(key))
            unique->SetAt(key, contact);
    }
    return unique;
}

class CExtendedRosterTask_DBPhoneBookValidateInsert final : public CExtendedRosterTask {
public:
    CExtendedRosterTask_DBPhoneBookValidateInsert(CExtendedRosterMgr* mgr, CGUIUsers* contacts, BYTE silent,
                                                  BYTE updateIfExists)
        : CExtendedRosterTask(mgr), m_pContacts(contacts), m_bSilent(silent), m_bUpdateIfExists(updateIfExists)
    {
    }
    void Run() override { m_pMgr->_DBPhoneBookValidateInsert(m_pContacts.Get(), m_bSilent, m_bUpdateIfExists); }

private:
    CObjPtr<CGUIUsers> m_pContacts;
    BYTE m_bSilent;
    BYTE m_bUpdateIfExists;
};

class CExtendedRosterTask_DBPhoneBookValidateUpdate final : public CExtendedRosterTask {
public:
    CExtendedRosterTask_DBPhoneBookValidateUpdate(CExtendedRosterMgr* mgr, CGUIUsers* contacts, BYTE silent)
        : CExtendedRosterTask(mgr), m_pContacts(contacts), m_bSilent(silent)
    {
    }
    void Run() override { m_pMgr->_DBPhoneBookValidateUpdate(m_pContacts.Get(), m_bSilent); }

private:
    CObjPtr<CGUIUsers> m_pContacts;
    BYTE m_bSilent;
};

} // namespace

// ---- reply handlers ----

class CExtendedRosterMgr::PhoneBookWSResponse {
public:
    PhoneBookWSResponse(CExtendedRosterMgr* mgr, CGUIUsers* contacts, DWORD silent)
        : m_pMgr(mgr), m_pContacts(contacts), m_bSilent(silent)
    {
    }
    virtual ~PhoneBookWSResponse() = default;
    virtual void OnResponse(IXmlElement* reply) = 0;
    virtual void OnResponseError() = 0;

protected:
    CExtendedRosterMgr* m_pMgr; // not counted: the manager deletes its pending requests when it goes
    CObjPtr<CGUIUsers> m_pContacts;
    DWORD m_bSilent;
};

class CExtendedRosterMgr::PhoneBookWSResponseGet final : public PhoneBookWSResponse {
public:
    explicit PhoneBookWSResponseGet(CExtendedRosterMgr* mgr) : PhoneBookWSResponse(mgr, nullptr, 0) {}
    void OnResponse(IXmlElement* reply) override
    {
        if (!m_pMgr)
            return;
        XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookWSResponseGet::OnResponse\n");
        m_pMgr->DBPhoneBookUpdateDB(reply);
    }
    void OnResponseError() override
    {
        if (m_pMgr)
            XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookWSResponseGet::OnResponseError\n");
    }
};

// Insert and update: a reply or failure ends the import's pending request of the same kind (whichever
// request set it); when the other kind is not pending any more and neither failed, the import is
// complete.
template <BYTE CExtendedRosterMgr::*Mine, BYTE CExtendedRosterMgr::*Other, class Retry>
class CPhoneBookWSResponseChange : public CExtendedRosterMgr::PhoneBookWSResponse {
public:
    using Apply = void (CExtendedRosterMgr::*)(IXmlElement*, CGUIUsers*);
    CPhoneBookWSResponseChange(CExtendedRosterMgr* mgr, CGUIUsers* contacts, DWORD silent, Apply apply,
                               const WCHAR* responseLog, const WCHAR* errorLog)
        : PhoneBookWSResponse(mgr, contacts, silent), m_apply(apply), m_responseLog(responseLog), m_errorLog(errorLog)
    {
    }
    void OnResponse(IXmlElement* reply) override
    {
        if (!m_pMgr)
            return;
        if (m_pMgr->*Mine) {
            m_pMgr->*Mine = 0;
            if (!(m_pMgr->*Other) && !m_pMgr->m_bImportFailed)
                m_pMgr->PhoneBookDeletePrevious();
        }
        XR_LOG_INFO(u"%s", m_responseLog);
        std::invoke(m_apply, m_pMgr, reply, m_pContacts.Get());
    }
    void OnResponseError() override
    {
        if (!m_pMgr)
            return;
        XR_LOG_INFO(u"%s", m_errorLog);
        // Whichever of the two is answered last, the old file stays when one of them failed.
        if (m_pMgr->*Mine)
            m_pMgr->m_bImportFailed = 1;
        m_pMgr->*Mine = 0;
        if (!m_bSilent)
            m_pMgr->SendPhoneBookUISetState(CPhoneBookUIState::kFailed, new Retry(m_pContacts.Get()));
    }

private:
    Apply m_apply;
    const WCHAR* m_responseLog;
    const WCHAR* m_errorLog;
};

class CExtendedRosterMgr::PhoneBookWSResponseInsert final
    : public CPhoneBookWSResponseChange<&CExtendedRosterMgr::m_bImportInsertPending,
                                        &CExtendedRosterMgr::m_bImportUpdatePending, CPhoneBookRetryActionInsert> {
public:
    PhoneBookWSResponseInsert(CExtendedRosterMgr* mgr, CGUIUsers* contacts, DWORD silent)
        : CPhoneBookWSResponseChange(mgr, contacts, silent, &CExtendedRosterMgr::DBPhoneBookInsert,
                                     u"CExtendedRosterMgr::PhoneBookWSResponseInsert::OnResponse\n",
                                     u"CExtendedRosterMgr::PhoneBookWSResponseInsert::OnResponseError\n")
    {
    }
};

class CExtendedRosterMgr::PhoneBookWSResponseUpdate final
    : public CPhoneBookWSResponseChange<&CExtendedRosterMgr::m_bImportUpdatePending,
                                        &CExtendedRosterMgr::m_bImportInsertPending, CPhoneBookRetryActionUpdate> {
public:
    PhoneBookWSResponseUpdate(CExtendedRosterMgr* mgr, CGUIUsers* contacts, DWORD silent)
        : CPhoneBookWSResponseChange(mgr, contacts, silent, &CExtendedRosterMgr::DBPhoneBookUpdate,
                                     u"CExtendedRosterMgr::PhoneBookWSResponseUpdate::OnResponse\n",
                                     u"CExtendedRosterMgr::PhoneBookWSResponseUpdate::OnResponseError\n")
    {
    }
};

class CExtendedRosterMgr::PhoneBookWSResponseDelete final : public PhoneBookWSResponse {
public:
    PhoneBookWSResponseDelete(CExtendedRosterMgr* mgr, CGUIUsers* contacts, bool deleteLocallyOnFailure)
        : PhoneBookWSResponse(mgr, contacts, 0), m_bDeleteLocallyOnFailure(deleteLocallyOnFailure ? 1 : 0)
    {
    }
    void OnResponse(IXmlElement* reply) override
    {
        if (!m_pMgr)
            return;
        XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookWSResponseDelete::OnResponse\n");
        m_pMgr->DBPhoneBookDelete(reply, m_pContacts.Get());
    }
    void OnResponseError() override
    {
        if (!m_pMgr)
            return;
        XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookWSResponseDelete::OnResponseError\n");
        if (m_bDeleteLocallyOnFailure)
            m_pMgr->DBPhoneBookDelete(nullptr, m_pContacts.Get());
        else
            m_pMgr->SendPhoneBookUISetState(CPhoneBookUIState::kFailed, new CPhoneBookRetryActionDelete(m_pContacts.Get()));
    }

private:
    BYTE m_bDeleteLocallyOnFailure;
};

// ---- pending requests ----

class CExtendedRosterMgr::WSRequest final : public SOAPUtils::CEvents {
public:
    WSRequest(CExtendedRosterMgr* mgr, PhoneBookWSResponse* handler) : m_pMgr(mgr), m_pHandler(handler) {}
    // Aborting the token drops a reply still on its way, so nothing reaches a deleted request.
    ~WSRequest() { m_Usage.Abort(); }

    void OnWebErr(SYSUtils::IErrorInfoEx*) override
    {
        std::unique_ptr<WSRequest> self(this);
        m_pMgr->UnlinkRequest(this);
        m_pHandler->OnResponseError();
    }
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override
    {
        std::unique_ptr<WSRequest> self(this);
        m_pMgr->UnlinkRequest(this);
        ComPtr<IXmlElement> reply;
        if (result)
            result->QueryInterface(IXmlElement::kIID, reply.OutVoid());
        m_pHandler->OnResponse(reply.Get());
    }

    WSRequest* m_pPrev = nullptr;
    WSRequest* m_pNext = nullptr;
    CExtendedRosterMgr* m_pMgr;
    std::unique_ptr<PhoneBookWSResponse> m_pHandler;
    NetUsage m_Usage;
};

void CExtendedRosterMgr::SendPhoneBookRequest(SOAPUtils::CInput& input, PhoneBookWSResponse* handler)
{
    auto* request = new WSRequest(this, handler);
    request->m_pPrev = m_pLastRequest;
    (m_pLastRequest ? m_pLastRequest->m_pNext : m_pFirstRequest) = request;
    m_pLastRequest = request;
    try {
        input.Send(request, SOAPUtils::COwner{request->m_Usage});
    } catch (...) {
        // Nothing was queued: the request would wait for ever.
        UnlinkRequest(request);
        delete request;
        throw;
    }
}

void CExtendedRosterMgr::UnlinkRequest(WSRequest* request)
{
    (request->m_pPrev ? request->m_pPrev->m_pNext : m_pFirstRequest) = request->m_pNext;
    (request->m_pNext ? request->m_pNext->m_pPrev : m_pLastRequest) = request->m_pPrev;
    request->m_pPrev = request->m_pNext = nullptr;
}

void CExtendedRosterMgr::DeletePendingRequests()
{
    while (WSRequest* request = m_pFirstRequest) {
        UnlinkRequest(request);
        delete request;
    }
}

size_t CExtendedRosterMgr::GetPendingRequestCount() const
{
    size_t n = 0;
    for (WSRequest* r = m_pFirstRequest; r; r = r->m_pNext)
        ++n;
    return n;
}

// ---- the four operations ----

void CExtendedRosterMgr::PhoneBookGet(bool resetImport)
{
    XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookGet\n");
    if (resetImport)
        ResetPhoneBookImport();
    SOAPUtils::PhoneBook::CInput_Get input;
    SendPhoneBookRequest(input, new PhoneBookWSResponseGet(this));
}

void CExtendedRosterMgr::PhoneBookInsert(CGUIUsers* contacts, bool silent, bool validate, bool updateIfExists)
{
    XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookInsert (Validate : %d,UpdateIfExist : %d)\n", validate ? 1 : 0,
                updateIfExists ? 1 : 0);
    CObjPtr<CGUIUsers> hold(contacts);
    if (validate) {
        DBPhoneBookValidateInsert(contacts, silent, updateIfExists);
        return;
    }
    const size_t n = contacts ? contacts->GetCount() : 0;
    if (n == 0)
        return;
    CObjPtr<CGUIUsers> book = GetPhoneBook();
    const int64_t room = int64_t(GetPhoneBookLimit()) - int64_t(book ? book->GetCount() : 0);
    XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookInsert  nMaxAllowedCount %d\n", static_cast<int32_t>(room));
    if (room < 1) {
        XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookInsert if(!(nMaxAllowedCount > 0)) return false;\n");
        if (!silent)
            ShowPhoneBookLimitBox();
        return;
    }
    size_t count = n;
    if (int64_t(n) > room) {
        if (!silent) {
            XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookInsert if(!bSilent) return false;\n");
            ShowPhoneBookLimitBox();
            return;
        }
        count = static_cast<size_t>(room);
    }
    if (!silent)
        SendPhoneBookUISetState(CPhoneBookUIState::kSent, nullptr);
    SOAPUtils::PhoneBook::CInput_Insert input;
    AddContactRecords(input, contacts, count, false, true);
    SendPhoneBookRequest(input, new PhoneBookWSResponseInsert(this, contacts, silent ? 1 : 0));
}

void CExtendedRosterMgr::PhoneBookUpdate(CGUIUsers* contacts, bool silent, bool validate)
{
    XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookUpdate (Validate : %d)\n", validate ? 1 : 0);
    CObjPtr<CGUIUsers> hold(contacts);
    if (validate) {
        DBPhoneBookValidateUpdate(contacts, silent);
        return;
    }
    if (!contacts || contacts->GetCount() == 0)
        return;
    if (!silent)
        SendPhoneBookUISetState(CPhoneBookUIState::kSent, nullptr);
    SOAPUtils::PhoneBook::CInput_Update input;
    AddContactRecords(input, contacts, contacts->GetCount(), true, true);
    SendPhoneBookRequest(input, new PhoneBookWSResponseUpdate(this, contacts, silent ? 1 : 0));
}

void CExtendedRosterMgr::PhoneBookDelete(CGUIUsers* contacts, bool deleteLocallyOnFailure)
{
    XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookDelete\n");
    CObjPtr<CGUIUsers> hold(contacts);
    SendPhoneBookUISetState(CPhoneBookUIState::kSent, nullptr);
    SOAPUtils::PhoneBook::CInput_Delete input;
    AddContactRecords(input, contacts, contacts ? contacts->GetCount() : 0, true, false);
    SendPhoneBookRequest(input, new PhoneBookWSResponseDelete(this, contacts, deleteLocallyOnFailure));
}

CObjPtr<CGUIUsers> CExtendedRosterMgr::GetPhoneBookUsers()
{
    CObjPtr<CGUIUsers> book = GetPhoneBook();
    if (!book)
        DBPhoneBookGet();
    return book;
}

void CExtendedRosterMgr::ShowPhoneBookLimitBox()
{
    std::u16string text = win::FormatW(
        i18n::MsgCatalog::GetText(u"You cannot add new phone book contacts, since you will have over %d contacts in "
                                  u"your phone book. Please delete some phone book contacts before adding new ones.")
            .c_str(),
        GetPhoneBookLimit());
    if (text.size() > kLimitTextChars - 1)
        text.resize(kLimitTextChars - 1);
    CMessageBoxDlg(nullptr, kMsgBoxOk, i18n::MsgCatalog::GetText(u"Phone book contacts"), std::move(text), true).DoModal();
}

// ---- user-interface states ----

void CExtendedRosterMgr::SendPhoneBookUISetState(int32_t state, CPhoneBookRetryAction* action)
{
    XR_LOG_INFO(u"CExtendedRosterMgr::SendPhoneBookUISetState state : %d\n", state);
    CObjPtr<CPhoneBookUIState> ui(new CPhoneBookUIState(state, action));
    Raise(new CEvtPhoneBookUISetState(ui.Get()));
}

void CExtendedRosterMgr::_SendPhoneBookUISetState()
{
    CObjPtr<CPhoneBookUIState> ui(new CPhoneBookUIState(CPhoneBookUIState::kApplied, nullptr));
    XR_LOG_INFO(u"CExtendedRosterMgr::_SendPhoneBookUISetState state : %d\n", ui->m_nState);
    OnPhoneBookUISetState(ui.Get());
}

void CPhoneBookRetryActionInsert::Retry()
{
    CObjPtr<CExtendedRosterMgr> mgr(CExtendedRosterMgr::GetInstance());
    mgr->PhoneBookInsert(m_pContacts.Get(), false, false, false);
}

void CPhoneBookRetryActionUpdate::Retry()
{
    CObjPtr<CExtendedRosterMgr> mgr(CExtendedRosterMgr::GetInstance());
    mgr->PhoneBookUpdate(m_pContacts.Get(), false, false);
}

void CPhoneBookRetryActionDelete::Retry()
{
    CObjPtr<CExtendedRosterMgr> mgr(CExtendedRosterMgr::GetInstance());
    mgr->PhoneBookDelete(m_pContacts.Get(), false);
}

// ---- validations ----

void CExtendedRosterMgr::DBPhoneBookValidateInsert(CGUIUsers* contacts, bool silent, bool updateIfExists)
{
    ComPtr<CExtendedRosterTask> task(
        new CExtendedRosterTask_DBPhoneBookValidateInsert(this, contacts, silent ? 1 : 0, updateIfExists ? 1 : 0));
    PushTask(task.Get());
}

void CExtendedRosterMgr::DBPhoneBookValidateUpdate(CGUIUsers* contacts, bool silent)
{
    ComPtr<CExtendedRosterTask> task(new CExtendedRosterTask_DBPhoneBookValidateUpdate(this, contacts, silent ? 1 : 0));
    PushTask(task.Get());
}

void CExtendedRosterMgr::_DBPhoneBookValidateInsert(CGUIUsers* contacts, BYTE silent, BYTE updateIfExists)
{
    if (!IsDBReady())
        return;
    CObjPtr<CGUIUsers> fresh(new CGUIUsers);
    CObjPtr<CGUIUsers> existing(new CGUIUsers);
    CObjPtr<CGUIUsers> unique = UniqueContacts(contacts);
    try {
        for (size_t i = 0; i < unique->GetCount(); ++i) {
            CObjPtr<CGUIUser> contact = unique->GetAt(i);
            const std::u16string name = contact->GetDisplayName();
            CppSQLite3Query q = m_db.execQuery(
                u"SELECT phone_book_id, phone_book_guid FROM Phone_Book WHERE contact_name = ? AND contact_type_id = ? "
                u"LIMIT 1",
                {CppSQLite3Param(name), CppSQLite3Param(ContactTypeId(contact.Get()))});
            if (q.eof()) {
                fresh->SetAt(contact->GetPhoneBookGuid(), contact);
            } else if (updateIfExists) {
                const int32_t id = XrFieldNumber<int32_t>(q, 0);
                const std::u16string guid = XrFieldText(q, 1);
                contact->SetJid(CGUIUser::MakePhoneBookJid(id));
                contact->SetPhoneBookGuid(guid);
                contact->m_nPhoneBookId = id;
                existing->SetAt(guid, contact);
            }
        }
    } catch (const CppSQLite3Exception&) {
        return;
    }
    OnDBPhoneBookValidateInsert(fresh.Get(), existing.Get(), silent);
}

void CExtendedRosterMgr::_DBPhoneBookValidateUpdate(CGUIUsers* contacts, BYTE silent)
{
    CObjPtr<CGUIUsers> accepted(new CGUIUsers);
    CObjPtr<CGUIUsers> unique = UniqueContacts(contacts);
    try {
        for (size_t i = 0; i < unique->GetCount(); ++i) {
            CObjPtr<CGUIUser> contact = unique->GetAt(i);
            const std::u16string name = contact->GetDisplayName();
            const std::u16string guid = contact->GetPhoneBookGuid();
            CppSQLite3Query q = m_db.execQuery(
                u"SELECT phone_book_id FROM Phone_Book WHERE contact_name = ? AND contact_type_id = ? AND "
                u"phone_book_guid <> ? LIMIT 1",
                {CppSQLite3Param(name), CppSQLite3Param(ContactTypeId(contact.Get())), CppSQLite3Param(guid)});
            if (q.eof())
                accepted->SetAt(guid, contact);
        }
    } catch (const CppSQLite3Exception&) {
        return;
    }
    OnDBPhoneBookValidateUpdate(accepted.Get(), silent);
}

// ---- the manager's own observer ----

void CExtendedRosterMgr::OnNotify(CEvtBase* event)
{
    CObjPtr<CEvtBase> hold(event);
    CObserver::OnNotify(event); // gives back the subject's reference; `hold` keeps the event for the call
    auto* evt = dynamic_cast<CEvtExtendedRoster*>(event);
    if (!evt)
        return;
    switch (evt->GetType()) {
    case EVT_XR_PHONEBOOK_GET:
        // The first load of the process moves the older store's phone book to the service.
        if (!m_bImportStarted) {
            m_bImportStarted = 1;
            PhoneBookInsertPrevious(evt->GetUsers());
        }
        break;
    case EVT_XR_PHONEBOOK_VALIDATE_INSERT: {
        const bool silent = evt->GetValue() != 0;
        PhoneBookInsert(evt->GetUsers(), silent, false, false);
        auto* existing = dynamic_cast<CGUIUsers*>(evt->GetSecond());
        if (existing && existing->GetCount() > 0)
            PhoneBookUpdate(existing, silent, true);
        break;
    }
    case EVT_XR_PHONEBOOK_VALIDATE_UPDATE: PhoneBookUpdate(evt->GetUsers(), evt->GetValue() != 0, false); break;
    default: break;
    }
}
