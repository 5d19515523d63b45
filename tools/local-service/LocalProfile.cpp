// velmo-local-profile: the local service's helper for one client profile.
//
//   velmo-local-profile settings     reads "name=value" lines from standard input (user, password,
//                                    signauto, place, relayport) and writes the profile that $XDG_CONFIG_HOME names:
//                                    the service endpoints on this machine (the web portal's pages
//                                    among them), the XMPP domain, the
//                                    remembered user with its enciphered password and whether the
//                                    client signs in at start, where its window first opens and the
//                                    port of its embedded relay server
//   velmo-local-profile catalogue HOST:PORT RELAY-HOST:PORT
//                                    prints the web-service stand-in's catalogue: every method the
//                                    client knows, InitializeLogin answered with a sign-in reply that
//                                    names the XMPP server HOST:PORT, GetVideoServices2 with the
//                                    relay-server list RELAY-HOST:PORT, and the file service
//                                    storing UploadFile and serving DownloadFile from the folder
//                                    "uploads" beside the catalogue, the phone book keeping
//                                    what the clients store in it, BroadcastVideo answering a
//                                    started broadcast with a link of its session, the video
//                                    messages that Send and Send2 carry kept for the download of
//                                    their id (DownloadVodFile, DownloadNonSecureVodFile), with the
//                                    recordings uploaded in parts, and SearchFriends searching the
//                                    service's accounts in "directory.json" beside the catalogue
//
// The password comes on standard input, never on the command line, where other users could read it.
#include "im/JabberSettings.h"
#include "runtime/CryptSettings.h"
#include "runtime/RegSettings.h"
#include "services/HttpEng.h"
#include "services/SoapMethods.h"

#include "platform/win/Text.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every endpoint of the service is this machine; its certificate names "localhost".
constexpr const char16_t* kLocalHost = u"localhost";

int Usage()
{
    std::cerr << "usage: velmo-local-profile settings < name=value lines\n"
                 "       velmo-local-profile catalogue HOST:PORT RELAY-HOST:PORT\n";
    return 2;
}

bool WriteText(const WCHAR* section, const WCHAR* name, const std::u16string& value)
{
    CRegSettings s;
    return s.OpenSection(section, true, KEY_ALL_ACCESS) && s.WriteString(name, value);
}

bool WriteDword(const WCHAR* section, const WCHAR* name, DWORD value)
{
    CRegSettings s;
    return s.OpenSection(section, true, KEY_ALL_ACCESS) && s.WriteDword(name, value);
}

int WriteSettings()
{
    std::map<std::string, std::string> given;
    for (std::string line; std::getline(std::cin, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            given[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (given["user"].empty()) {
        std::cerr << "velmo-local-profile: no user given\n";
        return 2;
    }
    bool ok = true;
    // The web portal too: the pages the program opens in the browser (help, support, the call-me
    // button) are the service's on this machine.
    for (const char16_t* name : {u"WebApi", u"WebStats", u"WebCdr", u"WebGraph", u"WebPortal"})
        ok &= WriteText(u"Conn", name, kLocalHost);
    ok &= WriteText(u"Conn", kJabberDomainValue, kLocalHost);
    // The service's certificates name this machine, not the service's public domain.
    ok &= WriteText(u"Conn", CHttpEng::kTlsNamePatternSetting, kLocalHost);
    std::u16string password = win::Utf8ToUtf16(given["password"]);
    SYSUtils::CryptSettingString(password, SYSUtils::kMarkerJabberPass, true);
    ok &= WriteText(u"User", u"User", win::Utf8ToUtf16(given["user"]));
    ok &= WriteText(u"User", u"Password", password);
    // A sign-in mode that keeps the password, as "keep me signed in" leaves it.
    ok &= WriteDword(u"User", u"SignInMode", 2);
    ok &= WriteDword(u"General", u"SignAuto", given["signauto"] == "1" ? 1 : 0);
    // The embedded relay server's own port ("relayport=N", datagrams on N + 1): two clients on one
    // machine each take their own, and neither takes 443, where the web service answers.
    if (const std::string& port = given["relayport"]; !port.empty()) {
        ok &= WriteDword(u"Conn", u"Port", static_cast<DWORD>(std::stoul(port)));
        ok &= WriteDword(u"Conn", u"Port443AltInc", 0);
    }
    // Where the main window first opens ("place=X,Y"), so that two clients on one screen stand side by
    // side; once the client has kept a place of its own, that one stays.
    if (const std::string& place = given["place"]; !place.empty()) {
        const size_t comma = place.find(',');
        CRegSettings main;
        if (comma == std::string::npos || !main.OpenPath(u"Software\\Velmo\\Main", true)) {
            ok = false;
        } else if (main.ReadDword(u"XPos3.5") == static_cast<DWORD>(-1)) {
            ok &= main.WriteDword(u"XPos3.5", static_cast<DWORD>(std::stoul(place.substr(0, comma))));
            ok &= main.WriteDword(u"YPos3.5", static_cast<DWORD>(std::stoul(place.substr(comma + 1))));
        }
    }
    if (!ok) {
        std::cerr << "velmo-local-profile: the profile could not be written\n";
        return 1;
    }
    return 0;
}

std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

int PrintCatalogue(const std::string& xmppServer, const std::string& relayServer)
{
    for (const std::string* text : {&xmppServer, &relayServer})
        if (text->find_first_of("'\"<>&") != std::string::npos)
            return Usage();
    struct Service {
        std::string nameSpace;
        std::set<std::string> methods;
        std::map<std::string, std::string> replies; // method -> its fixed answer
        std::vector<std::string> files, downloads;  // methods that store uploads, that serve them
        std::vector<std::string> broadcast;         // methods that answer broadcast links
        std::vector<std::string> pictures;          // methods that store a user's picture for its contacts
        std::vector<std::string> search;            // methods that search the service's accounts
        std::map<std::string, std::string> phoneBook; // method -> its phone-book operation
        std::vector<std::string> keepMessages;        // methods whose message is kept for its download
        std::map<std::string, std::string> vodParts;  // method -> "part" or "query" of a parted upload
    };
    // The answers that are more than an empty success: the sign-in names the XMPP server and the
    // service's support page and gives the account its calling credit, the relay-server list names the
    // service's relay server on this machine, and the account has a card. Calls to North American,
    // British and German numbers are paid from the credit.
    const std::string credit =
        "<credit amount='25.00' totalbalance='25.00' buycredit='0' destinations='1; 44; 49' autorecharge='0' "
        "mincreditbalance='1.00'/>";
    const std::map<const SOAPUtils::SoapMethodDesc*, std::string> replies = {
        {&SOAPUtils::FindSoapMethod("Common3::CInput_InitializeLogin"),
         "<iq r='0'><login><params vcall_protocol='2' jabberdomain='localhost' "
         "support_url='https://localhost/support'/><xmpp xmppiplist='" + xmppServer +
             // No video site stands beside the local service: the clients offer no upload to one.
             "'/><share><youtube show='0'/></share>" + credit + "</login></iq>"},
        {&SOAPUtils::FindSoapMethod("Common3::CInput_GetCredits"), "<iq r='0'><credits>" + credit + "</credits></iq>"},
        {&SOAPUtils::FindSoapMethod("CDR::CInput_GetRate"),
         "<iq r='0'><params><usecredit>1</usecredit><rate>0.02</rate></params></iq>"},
        {&SOAPUtils::FindSoapMethod("Common::CInput_GetVideoServices2"),
         "<iq r='0'><name>" + relayServer + "</name></iq>"},
        // The account's privacy choices and e-mail settings, as the settings pages read them.
        {&SOAPUtils::FindSoapMethod("VCard2::CInput_GetPrivacy"),
         "<iq r='0'><vcard searchable='1' wildcard='0' visiblebirthday='1' visiblegender='2'/></iq>"},
        {&SOAPUtils::FindSoapMethod("VCard2::CInput_GetUserInformation"),
         "<iq r='0'><vcard emaillang='fr_FR' vodnotify='1' marketnotify='0'/></iq>"},
    };
    // The file service keeps what UploadFile sends under its upload name, which DownloadFile asks for.
    const SOAPUtils::SoapMethodDesc* upload = &SOAPUtils::FindSoapMethod("FileSender::CInput_UploadFile");
    const SOAPUtils::SoapMethodDesc* download = &SOAPUtils::FindSoapMethod("FileSender::CInput_DownloadFile");
    // The own picture a client uploads is what its contacts download from the picture store.
    const SOAPUtils::SoapMethodDesc* picture = &SOAPUtils::FindSoapMethod("FileSender::CInput_UploadPicture");
    // A broadcast started gets a link of its session, one stopped none.
    const SOAPUtils::SoapMethodDesc* broadcast = &SOAPUtils::FindSoapMethod("Common5::CInput_BroadcastVideo");
    // A video message sent is kept under its id, which its recipients' download asks for.
    const std::set<const SOAPUtils::SoapMethodDesc*> sendMessage = {
        &SOAPUtils::FindSoapMethod("Messages::CInput_Send"), &SOAPUtils::FindSoapMethod("Messages::CInput_Send2")};
    const std::set<const SOAPUtils::SoapMethodDesc*> downloadMessage = {
        &SOAPUtils::FindSoapMethod("Messages::CInput_DownloadVodFile"),
        &SOAPUtils::FindSoapMethod("Messages::CInput_DownloadNonSecureVodFile")};
    const std::map<const SOAPUtils::SoapMethodDesc*, std::string> parts = {
        {&SOAPUtils::FindSoapMethod("Messages::CInput_UploadVodPart"), "part"},
        {&SOAPUtils::FindSoapMethod("Messages::CInput_QueryUploadVodPart"), "query"}};
    // The user search finds the service's own accounts, from the list the service writes.
    const SOAPUtils::SoapMethodDesc* search = &SOAPUtils::FindSoapMethod("AddFriends::CInput_SearchFriends");
    std::map<std::string, Service> services;
    for (const SOAPUtils::SoapMethodDesc& row : SOAPUtils::SoapMethodCatalogue()) {
        Service& s = services["/" + std::string(row.servicePath) + "/" + row.service + ".asmx"];
        s.nameSpace = row.nameSpace;
        s.methods.insert(row.method);
        if (const auto found = replies.find(&row); found != replies.end())
            s.replies[row.method] = found->second;
        if (&row == upload)
            s.files.push_back(row.method);
        if (&row == download || downloadMessage.count(&row))
            s.downloads.push_back(row.method);
        if (sendMessage.count(&row))
            s.keepMessages.push_back(row.method);
        if (const auto part = parts.find(&row); part != parts.end())
            s.vodParts[row.method] = part->second;
        if (&row == broadcast)
            s.broadcast.push_back(row.method);
        if (&row == picture)
            s.pictures.push_back(row.method);
        if (&row == search)
            s.search.push_back(row.method);
        // The phone book's get, insert, update and delete keep the entries the clients store (one book
        // for the service, shared by its accounts).
        const std::string className = row.className, phoneBookPrefix = "PhoneBook::CInput_";
        if (className.rfind(phoneBookPrefix, 0) == 0) {
            std::string operation = className.substr(phoneBookPrefix.size());
            std::transform(operation.begin(), operation.end(), operation.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            s.phoneBook[row.method] = operation;
        }
    }
    std::string json = "[";
    for (const auto& [path, s] : services) {
        json += std::string(json.size() > 1 ? ",\n" : "") + "{\"path\":" + JsonText(path) +
                ",\"ns\":" + JsonText(s.nameSpace) + ",\"methods\":[";
        bool first = true;
        for (const std::string& m : s.methods) {
            json += std::string(first ? "" : ",") + JsonText(m);
            first = false;
        }
        json += "]";
        for (const auto& [key, methods] :
             {std::pair{"files", &s.files}, std::pair{"downloads", &s.downloads}, std::pair{"broadcast", &s.broadcast},
              std::pair{"pictures", &s.pictures}, std::pair{"keep_p1", &s.keepMessages},
              std::pair{"search", &s.search}}) {
            if (methods->empty())
                continue;
            json += std::string(",\"") + key + "\":[";
            for (size_t i = 0; i < methods->size(); ++i)
                json += std::string(i ? "," : "") + JsonText((*methods)[i]);
            json += "]";
        }
        if (!s.search.empty())
            json += ",\"search_accounts\":\"directory.json\"";
        for (const auto& [key, table] : {std::pair{"phonebook", &s.phoneBook}, std::pair{"replies", &s.replies},
                                         std::pair{"vodparts", &s.vodParts}}) {
            if (table->empty())
                continue;
            json += std::string(",\"") + key + "\":{";
            bool firstEntry = true;
            for (const auto& [method, text] : *table) {
                json += std::string(firstEntry ? "" : ",") + JsonText(method) + ":" + JsonText(text);
                firstEntry = false;
            }
            json += "}";
        }
        json += "}";
    }
    std::cout << json << "]\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "settings")
        return WriteSettings();
    if (argc == 4 && std::string(argv[1]) == "catalogue")
        return PrintCatalogue(argv[2], argv[3]);
    return Usage();
}
