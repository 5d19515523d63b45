// The web methods of the service, one request class each. Most carry an "iq" document whose extra
// attributes and child elements are described by data (SoapMethods.cpp) and written by one generic
// writer; the others carry prepared texts and Base64 data in the parameter order of their method.
#pragma once

#include "services/Soap.h"

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SOAPUtils {

// What a method carries in its parameters.
enum class SoapParams {
    Iq,         // p1: the "iq" document
    IqData,     // p1: the "iq" document; p2: Base64 of the request's data
    Text,       // p1: a prepared text
    DataText,   // p1: Base64 of the request's data; p2: a prepared text; no account header
    FourTexts,  // p1 to p4: four texts escaped as element text
};

// One element of an "iq" document: its attributes in writing order and its children, each either a
// single optional group or a list of entries.
struct SoapElemDesc {
    std::string name;
    bool list = false;
    std::vector<std::string> attributes;
    std::vector<SoapElemDesc> children;
};

struct SoapMethodDesc {
    const char* className; // "Common3::CInput_InitializeLogin"
    const char* nameSpace;
    const char* servicePath;
    const char* service;
    const char* method;
    unsigned group;
    SoapParams params;
    // The "iq" element's extra attributes and children, in the catalogue's notation: "@attr" an
    // extra attribute of "iq", "name(a, b)" a group with attributes, "name*(a, b)" a list entry,
    // "[...]" the children of the preceding element, ";" between siblings.
    const char* layout;
    SoapElemDesc root; // parsed from `layout`
};

// The catalogue row of a class; raises E_INVALIDARG for a name it does not hold.
const SoapMethodDesc& FindSoapMethod(std::string_view className);
// Every row, in catalogue order.
const std::vector<SoapMethodDesc>& SoapMethodCatalogue();

// The values of one element of an "iq" document: present attributes and children.
class CSoapElement {
public:
    CSoapElement() = default;
    explicit CSoapElement(const SoapElemDesc* desc);

    // A group or list entry that is absent writes nothing (the "iq" element itself is always written).
    bool absent = true;

    // The attribute by its XML name; raises E_INVALIDARG for a name the element does not have.
    COptStr& operator[](std::string_view attribute);
    const COptStr& Attr(size_t index) const { return m_attributes[index]; }
    // The child group by name, marked present.
    CSoapElement& Group(std::string_view name);
    // A new present entry appended to the list by name.
    CSoapElement& Add(std::string_view list);
    // The list's entries (to mark one absent, for instance).
    std::deque<CSoapElement>& Entries(std::string_view list);

    const SoapElemDesc& Desc() const { return *m_desc; }
    // Writes the element (start tag, attributes, children, end tag) as escaped markup.
    void WriteEscaped(CInputData& data) const;
    // Writes the present children of this element, closing `openStartTag` before the first.
    void WriteChildren(CInputData& data, bool& openStartTag) const;

private:
    size_t ChildIndex(std::string_view name, bool list) const;

    const SoapElemDesc* m_desc = nullptr;
    std::vector<COptStr> m_attributes;
    // Per child description: one group (size 1) or the list's entries.
    std::vector<std::deque<CSoapElement>> m_children;
};

// A request of the catalogue. Fields are reached by their XML names: `req["rv"]` for an extra
// attribute of "iq", `req.Group("params")["lang"]`, `req.Group("invite").Add("mail")["add"]`.
class CInputTable : public CInput {
public:
    void Write(CInputData& data) override;
    unsigned GetEndpointGroup() override { return m_desc.group; }

    COptStr& operator[](std::string_view attribute) { return m_iq[attribute]; }
    CSoapElement& Group(std::string_view name) { return m_iq.Group(name); }
    CSoapElement& Add(std::string_view list) { return m_iq.Add(list); }
    std::deque<CSoapElement>& Entries(std::string_view list) { return m_iq.Entries(list); }
    CSoapElement& Iq() { return m_iq; }
    const SoapMethodDesc& Desc() const { return m_desc; }

    // Base64 data (uploads, video messages).
    ComPtr<SYSUtils::IStreamRandomAccess> data;
    // Prepared texts, written escaped as element text; null writes an empty parameter. "text" is
    // texts[0]; the watched-message report uses all four.
    std::array<std::optional<std::u16string>, 4> texts;
    std::optional<std::u16string>& text() { return texts[0]; }

protected:
    explicit CInputTable(std::string_view className);

private:
    const SoapMethodDesc& m_desc;
    CSoapElement m_iq;
};

} // namespace SOAPUtils

namespace SOAPUtils {

// One recipient of an invitations request: the address, the e-mail of the mailbox it was imported
// from, the invitation type.
struct CAddressEntry {
    std::u16string address;
    std::u16string ownerEmail;
    std::u16string type;
};

namespace Common {

// The invitations request: one "invite" group with its recipients as "mail" entries.
class CInput_Invitations : public CInputTable {
public:
    CInput_Invitations() : CInputTable("Common::CInput_Invitations") {}
    // Appends a recipient after those appended before; its three attributes are all written (empty
    // ones as empty values).
    void AppendAddressEntry(const CAddressEntry& entry);
};

} // namespace Common
} // namespace SOAPUtils

// The classes of the catalogue, named after service and method.
#define VELMO_SOAP_CLASS(ns, cls)                                                                            \
    namespace SOAPUtils::ns {                                                                                \
    class cls : public CInputTable {                                                                         \
    public:                                                                                                  \
        cls() : CInputTable(#ns "::" #cls) {}                                                                \
    };                                                                                                       \
    }

VELMO_SOAP_CLASS(Common, CInput_GetInitialDetails2)
VELMO_SOAP_CLASS(Common, CInput_GetVideoServices2)
VELMO_SOAP_CLASS(Common3, CInput_InitializeLogin)
VELMO_SOAP_CLASS(Common3, CInput_GetCredits)
VELMO_SOAP_CLASS(Common3, CInput_UpdateLogin)
VELMO_SOAP_CLASS(Common5, CInput_BroadcastVideo)
VELMO_SOAP_CLASS(VCard, CInput_RecoverPassword)
VELMO_SOAP_CLASS(VCard, CInput_ChangePassword)
VELMO_SOAP_CLASS(VCard, CInput_ModifyUserInformation)
VELMO_SOAP_CLASS(VCard, CInput_RegistrationUser)
VELMO_SOAP_CLASS(VCard, CInput_GetAvailableUserNames)
VELMO_SOAP_CLASS(VCard2, CInput_GetUserInformation)
VELMO_SOAP_CLASS(VCard2, CInput_SetPrivacy)
VELMO_SOAP_CLASS(VCard2, CInput_GetPrivacy)
VELMO_SOAP_CLASS(VCard2, CInput_SetEthnicity)
VELMO_SOAP_CLASS(Statistics, CInput_SendStatistics)
VELMO_SOAP_CLASS(Statistics, CInput_SendFirstTimeActivity)
VELMO_SOAP_CLASS(SendLogs, CInput_UploadLogFile)
VELMO_SOAP_CLASS(Survey, CInput_InitSurvey)
VELMO_SOAP_CLASS(Survey, CInput_RequestPreRoll)
VELMO_SOAP_CLASS(Survey, CInput_RequestInviteMessages)
VELMO_SOAP_CLASS(CDR, CInput_GetRate)
VELMO_SOAP_CLASS(CDR, CInput_CDRTransaction)
VELMO_SOAP_CLASS(API, CInput_QueryAPIPublisher)
VELMO_SOAP_CLASS(CallMe, CInput_SetCallMeParams)
VELMO_SOAP_CLASS(Rooms, CInput_RequestRoomParams)
VELMO_SOAP_CLASS(FileSender, CInput_UploadFile)
VELMO_SOAP_CLASS(FileSender, CInput_DownloadFile)
VELMO_SOAP_CLASS(FileSender, CInput_UploadPicture)
VELMO_SOAP_CLASS(Messages, CInput_Send)
VELMO_SOAP_CLASS(Messages, CInput_DownloadVodFile)
VELMO_SOAP_CLASS(Messages, CInput_DownloadNonSecureVodFile)
VELMO_SOAP_CLASS(Messages, CInput_Send2)
VELMO_SOAP_CLASS(Messages, CInput_GetVMByMsgId)
VELMO_SOAP_CLASS(Messages, CInput_UploadVodPart)
VELMO_SOAP_CLASS(Messages, CInput_QueryUploadVodPart)
VELMO_SOAP_CLASS(Messages, CInput_GetPublishedFiles)
VELMO_SOAP_CLASS(Messages, CInput_RemovePublishedFiles)
VELMO_SOAP_CLASS(Messages, CInput_RenamePublishedFile)
VELMO_SOAP_CLASS(Messages, CInput_GetUrlOfFile)
VELMO_SOAP_CLASS(Messages, CInput_SetWatched2)
VELMO_SOAP_CLASS(Common4, CInput_FaceboookConfig)
VELMO_SOAP_CLASS(Common4, CInput_Faceboook)
VELMO_SOAP_CLASS(Common4, CInput_MapByFaceboook)
VELMO_SOAP_CLASS(Common4, CInput_DetectVelmoID)
VELMO_SOAP_CLASS(Common4, CInput_UnlinkFacebookFromVelmo)
VELMO_SOAP_CLASS(Common4, CInput_SendFacebookInviteMail)
VELMO_SOAP_CLASS(Common6, CInput_LinkTwitterID)
VELMO_SOAP_CLASS(Common6, CInput_LinkGMailID)
VELMO_SOAP_CLASS(Common6, CInput_LinkAOLID)
VELMO_SOAP_CLASS(Common6, CInput_LinkYahooID)
VELMO_SOAP_CLASS(AddFriends, CInput_GetFriends)
VELMO_SOAP_CLASS(AddFriends, CInput_PeopleYouMayKnow)
VELMO_SOAP_CLASS(AddFriends, CInput_SearchFriends)
VELMO_SOAP_CLASS(AddFriends, CInput_InviteReport)
VELMO_SOAP_CLASS(AddFriends, CInput_RemoveFriend)
VELMO_SOAP_CLASS(Search, CInput_ImportUsersSendEmail)
VELMO_SOAP_CLASS(Contacts, CInput_FindUsersAfterRegistration)
VELMO_SOAP_CLASS(Matching, CInput_FacebookMatching)
VELMO_SOAP_CLASS(Matching, CInput_VelmoIDByFBID)
VELMO_SOAP_CLASS(Push, CInput_GetPushableRosters)
VELMO_SOAP_CLASS(PhoneBook, CInput_Get)
VELMO_SOAP_CLASS(PhoneBook, CInput_Insert)
VELMO_SOAP_CLASS(PhoneBook, CInput_Update)
VELMO_SOAP_CLASS(PhoneBook, CInput_Delete)

#undef VELMO_SOAP_CLASS
