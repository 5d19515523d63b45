#include "services/SoapMethods.h"

#include "runtime/SysUtilsException.h"

#include <algorithm>
#include <map>

namespace SOAPUtils {

namespace {

using P = SoapParams;

// Namespace and service path of each family of services.
#define VELMO_WS "VelmoWS", "VelmoWS/ws"
#define CDR_WS "VelmoWS", "CdrWS/ws"
#define ROOMS_WS "appletWS", "appletWS/ws"
#define PUSH_WS "CommonWS", "CommonWS/ws"
#define GRAPH_WS "Velmo.GraphWS", "graphWS"
#define MATCHING_WS "VelmoMatchingWS", "VelmoMatchingWS"

constexpr const char* kPhoneItems = "item*(data, type, default)";

// class, namespace, service path, service, method, endpoint group, parameters, "iq" layout.
std::vector<SoapMethodDesc> MakeCatalogue()
{
    return {
        // Account, login, calls and reports.
        {"Common::CInput_Invitations", VELMO_WS, "WS1", "WM004", 0, P::Iq,
         "invite(type, dn, subj, txt, lang, ver)[mail*(add, owner_email, type)]", {}},
        {"Common::CInput_GetInitialDetails2", VELMO_WS, "WS1", "WM005", 0, P::Iq, "params(version)", {}},
        {"Common::CInput_GetVideoServices2", VELMO_WS, "WS1", "WM011", 0, P::Iq, "", {}},
        {"Common3::CInput_InitializeLogin", VELMO_WS, "WS17", "WM001", 0, P::Iq,
         "params(lang, macaddress, ver, phone_balance, credits_balance, cid, operatingsystem, sct)", {}},
        {"Common3::CInput_GetCredits", VELMO_WS, "WS17", "WM002", 0, P::Iq, "params(userID, ver)", {}},
        {"Common3::CInput_UpdateLogin", VELMO_WS, "WS17", "WM004", 0, P::Iq,
         "params(lang, macaddress, ver, clientType, sct, grace, default_xml, operatingsystem)", {}},
        {"Common5::CInput_BroadcastVideo", VELMO_WS, "WS104", "WM001", 0, P::Iq, "params(action, avs, session)", {}},
        {"VCard::CInput_RecoverPassword", VELMO_WS, "WS5", "WM001", 0, P::Iq, "vcard(uid, mail)", {}},
        {"VCard::CInput_ChangePassword", VELMO_WS, "WS5", "WM002", 0, P::Iq, "vcard(uid, userpassword)", {}},
        {"VCard::CInput_ModifyUserInformation", VELMO_WS, "WS5", "WM004", 0, P::Text, "", {}},
        {"VCard::CInput_RegistrationUser", VELMO_WS, "WS5", "WM005", 0, P::Text, "", {}},
        {"VCard::CInput_GetAvailableUserNames", VELMO_WS, "WS5", "WM006", 0, P::Iq, "@rv; vcard(uid, name, email)", {}},
        {"VCard2::CInput_GetUserInformation", VELMO_WS, "WS11", "WM001", 0, P::Iq, "vcard(uid, pid, type)", {}},
        {"VCard2::CInput_SetPrivacy", VELMO_WS, "WS11", "WM002", 0, P::Iq,
         "privacy(searchable, imgvisible, wildcard, visiblenetwork, visiblebirthday, visiblegender)", {}},
        {"VCard2::CInput_GetPrivacy", VELMO_WS, "WS11", "WM003", 0, P::Iq, "vcard(uid)", {}},
        {"VCard2::CInput_SetEthnicity", VELMO_WS, "WS11", "WM004", 0, P::Iq, "vcard(ethnicity)", {}},
        {"Statistics::CInput_SendStatistics", VELMO_WS, "WS6", "WM001", 1, P::Text, "", {}},
        {"Statistics::CInput_SendFirstTimeActivity", VELMO_WS, "WS6", "WM004", 1, P::Iq,
         "data(date, eventtype, macaddress, version, clienttype, sct, operatingsystem, lang, vc)", {}},
        {"SendLogs::CInput_UploadLogFile", VELMO_WS, "WS6", "WM003", 0, P::IqData, "file(name, user_id)", {}},
        {"Survey::CInput_InitSurvey", VELMO_WS, "WS7", "WM001", 0, P::Iq,
         "params(velmo_id, avs_country, user_country, cpu_model, cpu_speed, camera, call_duration, velmo_users, "
         "phone_users, call_type, avg_pl_in, avg_pl_out, avg_upload, avg_latency_in, avg_latency_out, memory, lang, "
         "post_call_add, post_call_add_viewed)",
         {}},
        {"Survey::CInput_RequestPreRoll", VELMO_WS, "WS7", "WM003", 0, P::Iq, "", {}},
        {"Survey::CInput_RequestInviteMessages", VELMO_WS, "WS7", "WM004", 0, P::Iq, "", {}},
        {"CDR::CInput_GetRate", CDR_WS, "WS16", "WM001", 2, P::Iq, "params(user, type)", {}},
        {"CDR::CInput_CDRTransaction", CDR_WS, "WS16", "WM002", 2, P::Iq,
         "params(mac_adrr, version, client_type, sct)[trans*(actiontype, type, starttime, time, user, uniqid, "
         "duration, is_credits, credits, total_duration, total_credits, total_credits_duration)]",
         {}},
        {"API::CInput_QueryAPIPublisher", VELMO_WS, "WS9", "WM006", 0, P::Iq, "params(appKey)", {}},
        {"CallMe::CInput_SetCallMeParams", VELMO_WS, "WS14", "WM001", 0, P::Iq, "callme(pwd, enable)", {}},
        {"Rooms::CInput_RequestRoomParams", ROOMS_WS, "WS02", "WM002", 0, P::Iq,
         "params(roomid, lang, key, title, owner)", {}},
        // Files and video messages.
        {"FileSender::CInput_UploadFile", VELMO_WS, "WS2", "WM001", 0, P::IqData, "file(name)", {}},
        {"FileSender::CInput_DownloadFile", VELMO_WS, "WS2", "WM002", 0, P::Iq, "file(name)", {}},
        {"FileSender::CInput_UploadPicture", VELMO_WS, "WS2", "WM003", 0, P::IqData, "file(name)", {}},
        {"Messages::CInput_Send", VELMO_WS, "WS3", "WM001", 0, P::DataText, "", {}},
        {"Messages::CInput_DownloadVodFile", VELMO_WS, "WS3", "WM003", 0, P::Iq, "msg(id)", {}},
        {"Messages::CInput_DownloadNonSecureVodFile", VELMO_WS, "WS3", "WM004", 0, P::Iq, "msg(id)", {}},
        {"Messages::CInput_Send2", VELMO_WS, "WS3", "WM007", 0, P::DataText, "", {}},
        {"Messages::CInput_GetVMByMsgId", VELMO_WS, "WS3", "WM008", 0, P::Text, "", {}},
        {"Messages::CInput_UploadVodPart", VELMO_WS, "WS3", "WM009", 0, P::IqData,
         "file(id, name, date, duration, size, userlist, block_id, block_total, offset, block_size)", {}},
        {"Messages::CInput_QueryUploadVodPart", VELMO_WS, "WS3", "WM010", 0, P::Iq, "file(id)", {}},
        {"Messages::CInput_GetPublishedFiles", VELMO_WS, "WS3", "WM011", 0, P::Iq, "", {}},
        {"Messages::CInput_RemovePublishedFiles", VELMO_WS, "WS3", "WM012", 0, P::Iq, "delete[file*(id)]", {}},
        {"Messages::CInput_RenamePublishedFile", VELMO_WS, "WS3", "WM013", 0, P::Iq, "file(id, name)", {}},
        {"Messages::CInput_GetUrlOfFile", VELMO_WS, "WS3", "WM014", 0, P::Iq, "file(id)", {}},
        {"Messages::CInput_SetWatched2", VELMO_WS, "WS3", "WM015", 0, P::FourTexts, "", {}},
        // Social networks, friends, contacts and phone book.
        {"Common4::CInput_FaceboookConfig", VELMO_WS, "WS18", "WM001", 0, P::Iq, "", {}},
        {"Common4::CInput_Faceboook", VELMO_WS, "WS18", "WM002", 0, P::Text, "", {}},
        {"Common4::CInput_MapByFaceboook", VELMO_WS, "WS18", "WM003", 0, P::Text, "", {}},
        {"Common4::CInput_DetectVelmoID", VELMO_WS, "WS18", "WM004", 0, P::Text, "", {}},
        {"Common4::CInput_UnlinkFacebookFromVelmo", VELMO_WS, "WS18", "WM005", 0, P::Text, "", {}},
        {"Common4::CInput_SendFacebookInviteMail", VELMO_WS, "WS18", "WM006", 0, P::Iq,
         "@fbId; fbfriends[fbfriend*(fbId, fbname)]", {}},
        {"Common6::CInput_LinkTwitterID", VELMO_WS, "WS19", "WM001", 0, P::Text, "", {}},
        {"Common6::CInput_LinkGMailID", VELMO_WS, "WS19", "WM002", 0, P::Text, "", {}},
        {"Common6::CInput_LinkAOLID", VELMO_WS, "WS19", "WM003", 0, P::Text, "", {}},
        {"Common6::CInput_LinkYahooID", VELMO_WS, "WS19", "WM004", 0, P::Text, "", {}},
        {"AddFriends::CInput_GetFriends", GRAPH_WS, "ws01", "WM001", 3, P::Text, "", {}},
        {"AddFriends::CInput_PeopleYouMayKnow", GRAPH_WS, "ws01", "WM002", 3, P::Text, "", {}},
        {"AddFriends::CInput_SearchFriends", GRAPH_WS, "ws01", "WM003", 3, P::Iq, "base(value); fbtoken(value)", {}},
        {"AddFriends::CInput_InviteReport", GRAPH_WS, "ws01", "WM004", 3, P::Iq,
         "params(type, value, inviter_jabberdomain)", {}},
        {"AddFriends::CInput_RemoveFriend", GRAPH_WS, "ws01", "WM005", 3, P::Iq, "data(value)", {}},
        {"Search::CInput_ImportUsersSendEmail", VELMO_WS, "WS4", "WM005", 0, P::Iq,
         "contact*(uid, email, emaillang, owner_email, type)", {}},
        {"Contacts::CInput_FindUsersAfterRegistration", VELMO_WS, "WS15", "WM005", 0, P::Iq, "", {}},
        {"Matching::CInput_FacebookMatching", MATCHING_WS, "WS1", "WM01", 0, P::Text, "", {}},
        {"Matching::CInput_VelmoIDByFBID", MATCHING_WS, "WS1", "WM02", 0, P::Text, "", {}},
        {"Push::CInput_GetPushableRosters", PUSH_WS, "WS001", "WM001", 0, P::Text, "", {}},
        {"PhoneBook::CInput_Get", VELMO_WS, "WS15", "WM006", 0, P::Iq, "", {}},
        {"PhoneBook::CInput_Insert", VELMO_WS, "WS15", "WM007", 0, P::Iq,
         "contacts[contact*(guid, name, type)[item*(data, type, default)]]", {}},
        {"PhoneBook::CInput_Update", VELMO_WS, "WS15", "WM008", 0, P::Iq,
         "contacts[contact*(guid, id, name, type)[item*(data, type, default)]]", {}},
        {"PhoneBook::CInput_Delete", VELMO_WS, "WS15", "WM009", 0, P::Iq, "contacts[contact*(guid, id)]", {}},
    };
}

#undef VELMO_WS
#undef CDR_WS
#undef ROOMS_WS
#undef PUSH_WS
#undef GRAPH_WS
#undef MATCHING_WS

// The layout notation, read once per row (the rows are constants of this file).
class LayoutParser {
public:
    explicit LayoutParser(std::string_view text) : m_text(text) {}

    void ParseSiblings(SoapElemDesc& parent)
    {
        for (;;) {
            SkipBlanks();
            if (m_pos >= m_text.size() || m_text[m_pos] == ']')
                return;
            if (m_text[m_pos] == '@') {
                ++m_pos;
                parent.attributes.push_back(Name());
            } else {
                SoapElemDesc child;
                child.name = Name();
                if (Take('*'))
                    child.list = true;
                if (Take('(')) {
                    do
                        child.attributes.push_back(Name());
                    while (Take(','));
                    Expect(')');
                }
                if (Take('[')) {
                    ParseSiblings(child);
                    Expect(']');
                }
                parent.children.push_back(std::move(child));
            }
            if (!Take(';'))
                return;
        }
    }
    bool AtEnd()
    {
        SkipBlanks();
        return m_pos == m_text.size();
    }

private:
    void SkipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == ' ')
            ++m_pos;
    }
    bool Take(char c)
    {
        SkipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    void Expect(char c)
    {
        if (!Take(c))
            SYSUtils::RaiseError(E_UNEXPECTED, nullptr);
    }
    std::string Name()
    {
        SkipBlanks();
        const size_t start = m_pos;
        while (m_pos < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
            ++m_pos;
        if (m_pos == start)
            SYSUtils::RaiseError(E_UNEXPECTED, nullptr);
        return std::string(m_text.substr(start, m_pos - start));
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

struct Catalogue {
    std::vector<SoapMethodDesc> rows = MakeCatalogue();
    std::map<std::string, size_t, std::less<>> byName;

    Catalogue()
    {
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].root.name = "iq";
            LayoutParser parser(rows[i].layout);
            parser.ParseSiblings(rows[i].root);
            if (!parser.AtEnd())
                SYSUtils::RaiseError(E_UNEXPECTED, nullptr);
            byName.emplace(rows[i].className, i);
        }
    }
};

const Catalogue& GetCatalogue()
{
    static const Catalogue catalogue;
    return catalogue;
}

} // namespace

const SoapMethodDesc& FindSoapMethod(std::string_view className)
{
    const Catalogue& c = GetCatalogue();
    auto it = c.byName.find(className);
    if (it == c.byName.end())
        SYSUtils::RaiseError(E_INVALIDARG, nullptr);
    return c.rows[it->second];
}

const std::vector<SoapMethodDesc>& SoapMethodCatalogue() { return GetCatalogue().rows; }

// ---- values --------------------------------------------------------------------------------------------

CSoapElement::CSoapElement(const SoapElemDesc* desc)
    : m_desc(desc), m_attributes(desc->attributes.size()), m_children(desc->children.size())
{
    for (size_t i = 0; i < desc->children.size(); ++i)
        if (!desc->children[i].list)
            m_children[i].emplace_back(&desc->children[i]);
}

COptStr& CSoapElement::operator[](std::string_view attribute)
{
    const auto& names = m_desc->attributes;
    auto it = std::find(names.begin(), names.end(), attribute);
    if (it == names.end())
        SYSUtils::RaiseError(E_INVALIDARG, nullptr);
    return m_attributes[static_cast<size_t>(it - names.begin())];
}

size_t CSoapElement::ChildIndex(std::string_view name, bool list) const
{
    for (size_t i = 0; i < m_desc->children.size(); ++i)
        if (m_desc->children[i].name == name && m_desc->children[i].list == list)
            return i;
    SYSUtils::RaiseError(E_INVALIDARG, nullptr);
}

CSoapElement& CSoapElement::Group(std::string_view name)
{
    CSoapElement& group = m_children[ChildIndex(name, false)].front();
    group.absent = false;
    return group;
}

CSoapElement& CSoapElement::Add(std::string_view list)
{
    const size_t i = ChildIndex(list, true);
    CSoapElement& entry = m_children[i].emplace_back(&m_desc->children[i]);
    entry.absent = false;
    return entry;
}

std::deque<CSoapElement>& CSoapElement::Entries(std::string_view list) { return m_children[ChildIndex(list, true)]; }

void CSoapElement::WriteChildren(CInputData& data, bool& openStartTag) const
{
    for (const auto& entries : m_children)
        for (const CSoapElement& child : entries) {
            if (child.absent)
                continue;
            if (openStartTag) {
                data.EndEscapedStartTag();
                openStartTag = false;
            }
            child.WriteEscaped(data);
        }
}

void CSoapElement::WriteEscaped(CInputData& data) const
{
    data.OpenEscapedTag(m_desc->name);
    for (size_t i = 0; i < m_attributes.size(); ++i)
        if (!m_attributes[i].absent)
            data.WriteAttribute(m_desc->attributes[i], m_attributes[i].value);
    data.EndEscapedStartTag();
    bool open = false;
    WriteChildren(data, open);
    data.CloseEscapedTag(m_desc->name);
}

// ---- requests ----------------------------------------------------------------------------------------------

CInputTable::CInputTable(std::string_view className) : m_desc(FindSoapMethod(className)), m_iq(&m_desc.root)
{
    m_iq.absent = false;
    statisticsTraffic = m_desc.group == 1 ? 1 : 0;
}

void CInputTable::Write(CInputData& out)
{
    out.Init(m_desc.nameSpace, m_desc.servicePath, m_desc.service, m_desc.method);
    auto writeIq = [&] {
        out.OpenTag();
        out.AddName("p1");
        out.EndStartTag();
        out.WriteIqHeader(from, pwd, authkey, anonymous != 0);
        for (size_t i = 0; i < m_desc.root.attributes.size(); ++i)
            if (!m_iq.Attr(i).absent)
                out.WriteAttribute(m_desc.root.attributes[i], m_iq.Attr(i).value);
        bool open = true;
        m_iq.WriteChildren(out, open);
        if (open)
            out.EndEscapedStartTag();
        out.CloseEscapedTag("iq");
        out.CloseTag("p1");
    };
    static constexpr const char* kParams[] = {"p1", "p2", "p3", "p4"};
    switch (m_desc.params) {
    case SoapParams::Iq:
        writeIq();
        break;
    case SoapParams::IqData:
        writeIq();
        out.WriteBase64Element("p2", data);
        break;
    case SoapParams::Text:
        out.WriteTextElement("p1", texts[0]);
        break;
    case SoapParams::DataText:
        out.WriteBase64Element("p1", data);
        out.WriteTextElement("p2", texts[0]);
        break;
    case SoapParams::FourTexts:
        for (size_t i = 0; i < 4; ++i)
            out.WriteTextElement(kParams[i], texts[i]);
        break;
    }
    out.Finish(m_desc.method);
}

} // namespace SOAPUtils

void SOAPUtils::Common::CInput_Invitations::AppendAddressEntry(const CAddressEntry& entry)
{
    CSoapElement& mail = Group("invite").Add("mail");
    mail["add"] = entry.address;
    mail["owner_email"] = entry.ownerEmail;
    mail["type"] = entry.type;
}
