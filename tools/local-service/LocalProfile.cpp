// velmo-local-profile: the local service's helper for one client profile.
//
//   velmo-local-profile settings     reads "name=value" lines from standard input (user, password,
//                                    signauto) and writes the profile that $XDG_CONFIG_HOME names:
//                                    the service endpoints on this machine, the XMPP domain, the
//                                    remembered user with its enciphered password and whether the
//                                    client signs in at start
//   velmo-local-profile catalogue HOST:PORT
//                                    prints the web-service stand-in's catalogue: every method the
//                                    client knows, InitializeLogin answered with a sign-in reply that
//                                    names the XMPP server HOST:PORT
//
// The password comes on standard input, never on the command line, where other users could read it.
#include "im/JabberSettings.h"
#include "runtime/CryptSettings.h"
#include "runtime/RegSettings.h"
#include "services/HttpEng.h"
#include "services/SoapMethods.h"

#include "platform/win/Text.h"

#include <iostream>
#include <map>
#include <set>
#include <string>

namespace {

// Every endpoint of the service is this machine; its certificate names "localhost".
constexpr const char16_t* kLocalHost = u"localhost";

int Usage()
{
    std::cerr << "usage: velmo-local-profile settings < name=value lines\n"
                 "       velmo-local-profile catalogue HOST:PORT\n";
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
    for (const char16_t* name : {u"WebApi", u"WebStats", u"WebCdr", u"WebGraph"})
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

int PrintCatalogue(const std::string& xmppServer)
{
    if (xmppServer.find_first_of("'\"<>&") != std::string::npos)
        return Usage();
    struct Service {
        std::string nameSpace;
        std::set<std::string> methods;
        std::string signInMethod;
    };
    std::map<std::string, Service> services;
    const SOAPUtils::SoapMethodDesc& signIn = SOAPUtils::FindSoapMethod("Common3::CInput_InitializeLogin");
    for (const SOAPUtils::SoapMethodDesc& row : SOAPUtils::SoapMethodCatalogue()) {
        Service& s = services["/" + std::string(row.servicePath) + "/" + row.service + ".asmx"];
        s.nameSpace = row.nameSpace;
        s.methods.insert(row.method);
        if (&row == &signIn)
            s.signInMethod = row.method;
    }
    const std::string reply = "<iq r='0'><login><params vcall_protocol='2' jabberdomain='localhost'/><xmpp xmppiplist='" +
                              xmppServer + "'/></login></iq>";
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
        if (!s.signInMethod.empty())
            json += ",\"replies\":{" + JsonText(s.signInMethod) + ":" + JsonText(reply) + "}";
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
    if (argc == 3 && std::string(argv[1]) == "catalogue")
        return PrintCatalogue(argv[2]);
    return Usage();
}
