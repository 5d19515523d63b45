// The contacts an invitation request writes: a singly linked list of entries, each with five optional
// texts, and the filling of the "send invitation e-mails" request from it. An entry or a field marked
// absent is left out of the request.
#pragma once

#include "services/Soap.h"
#include "services/SoapMethods.h"

struct ImportUsersContact {
    ImportUsersContact* next = nullptr;
    bool absent = false;
    // Written as the "contact" element's attributes of the same names, in this order.
    SOAPUtils::COptStr uid{{}, false};         // the invited contact's user id
    SOAPUtils::COptStr email{{}, false};       // the address to write to
    SOAPUtils::COptStr emaillang{{}, false};   // the language of the e-mail
    SOAPUtils::COptStr owner_email{{}, false};
    SOAPUtils::COptStr type{{}, false};
};

class ImportUsersContactList {
public:
    ImportUsersContactList() = default;
    ~ImportUsersContactList() { RemoveAll(); }
    ImportUsersContactList(const ImportUsersContactList&) = delete;
    ImportUsersContactList& operator=(const ImportUsersContactList&) = delete;

    // A new empty entry after the last one.
    ImportUsersContact* Append();
    void RemoveAll();

    ImportUsersContact* GetHead() const { return m_pHead; }
    ImportUsersContact* GetTail() const { return m_pTail; }

private:
    ImportUsersContact* m_pHead = nullptr;
    ImportUsersContact* m_pTail = nullptr;
};

// One "contact" element per entry that is not absent, with its present fields.
void FillImportUsersRequest(const ImportUsersContactList& contacts, SOAPUtils::Search::CInput_ImportUsersSendEmail& request);
