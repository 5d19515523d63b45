#include "AddInviteDlgs/ImportUsers.h"

ImportUsersContact* ImportUsersContactList::Append()
{
    auto* entry = new ImportUsersContact;
    if (m_pTail)
        m_pTail->next = entry;
    else
        m_pHead = entry;
    m_pTail = entry;
    return entry;
}

void ImportUsersContactList::RemoveAll()
{
    while (ImportUsersContact* head = m_pHead) {
        m_pHead = head->next;
        if (!m_pHead)
            m_pTail = nullptr;
        delete head;
    }
}

void FillImportUsersRequest(const ImportUsersContactList& contacts, SOAPUtils::Search::CInput_ImportUsersSendEmail& request)
{
    for (const ImportUsersContact* c = contacts.GetHead(); c; c = c->next) {
        if (c->absent)
            continue;
        SOAPUtils::CSoapElement& contact = request.Add("contact");
        const std::pair<const char*, const SOAPUtils::COptStr*> fields[] = {
            {"uid", &c->uid}, {"email", &c->email}, {"emaillang", &c->emaillang}, {"owner_email", &c->owner_email},
            {"type", &c->type}};
        for (const auto& [name, field] : fields)
            if (!field->absent)
                contact[name] = field->value;
    }
}
