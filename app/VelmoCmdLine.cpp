// The command line of the application object: the shell switches, the start options and the product
// URL that becomes one desktop command text for the running instance.
#include "app/Velmo.h"
#include "platform/win/HexDigit.h"

#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

using win::HexDigit;

// The tokens of a text cut at any of a set of separators, a run of separators counting as one; the
// separators may change from one token to the next.
class Tokenizer
{
public:
    explicit Tokenizer(const std::u16string& text) : m_text(text) {}

    std::optional<std::u16string> Next(std::u16string_view separators)
    {
        const size_t start = m_text.find_first_not_of(separators, m_pos);
        if (start == std::u16string::npos) {
            m_pos = m_text.size();
            return std::nullopt;
        }
        size_t end = m_text.find_first_of(separators, start);
        if (end == std::u16string::npos)
            end = m_text.size();
        m_pos = end < m_text.size() ? end + 1 : end;
        return m_text.substr(start, end - start);
    }

private:
    const std::u16string& m_text;
    size_t m_pos = 0;
};

constexpr int kOpenCode = 17;
constexpr int kLoginCode = 0;
constexpr std::u16string_view kSidecarOpenWb = u"sidecaropenwb";

} // namespace

void CCommandLineInfoEx::ParseParam(std::u16string_view text, bool isSwitch, bool /*isLast*/)
{
    m_rawArgs.emplace_back(text);
    if (isSwitch) {
        if (EqualsNoCase(text, u"Register") || EqualsNoCase(text, u"Regserver"))
            m_nShellCommand = AppRegister;
        else if (EqualsNoCase(text, u"Unregister") || EqualsNoCase(text, u"Unregserver"))
            m_nShellCommand = AppUnregister;
        else if (EqualsNoCase(text, u"Embedding"))
            m_bRunEmbedded = true;
        else if (EqualsNoCase(text, u"Automation"))
            m_bRunAutomated = true;
        return;
    }
    if (m_strFileName.empty()) {
        m_strFileName = std::u16string(text);
        if (m_nShellCommand == FileNew)
            m_nShellCommand = FileOpen;
    }
}

void CCommandLineInfoEx::ParseCommandLine(const std::vector<std::u16string>& args)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        const bool isLast = i + 1 == args.size();
        const bool isSwitch = arg.size() > 1 &&
                              (arg[0] == u'-' || (arg[0] == u'/' && arg.find(u'/', 1) == std::u16string::npos));
        if (isSwitch)
            ParseParam(std::u16string_view(arg).substr(1), true, isLast);
        else
            ParseParam(arg, false, isLast);
    }
}

const std::vector<CmdVerb>& CommandVerbs()
{
    using P = CmdParams;
    // The login row takes no parameters: a command line is readable by every local user, so
    // credentials never travel on it.
    static const std::vector<CmdVerb> verbs = {
        {0, u"login", u"LOGIN", P::None},
        {1, u"exit", u"EXIT", P::None},
        {2, u"call", u"CALL", P::First},
        {3, u"callme", u"CALL", P::First},
        {4, u"add", u"INVITE", P::First},
        {5, u"vod", u"VOD", P::Two},
        {6, u"vodn", u"VODN", P::Two},
        {7, u"inv_m", u"INV_M", P::None},
        {8, u"inv_vm", u"INV_VM", P::None},
        {9, u"inv_sn", u"INV_SN", P::None},
        {10, u"inv_im", u"INV_IM", P::None},
        {11, u"import", u"IMPORT", P::None},
        {12, u"banner_sendfiles", u"BSENDFILES", P::None},
        {13, u"banner_vod", u"BVOD", P::None},
        {14, u"banner_settings_testcamera", u"BSETTINGSTESTCAMERA", P::None},
        {15, u"banner_import", u"BIMPORT", P::None},
        {16, u"banner_inv_m", u"BINVITEBYMAIL", P::None},
        {17, u"open", u"OPEN", P::None},
        {18, u"logoutlogin", u"LOGOUTLOGIN", P::First},
        {19, u"phonetab", u"PHONETAB", P::None},
        {20, u"vcall_action", u"VCALLACTION", P::None},
        {21, u"contactstab", u"CONTACTSTAB", P::None},
        {22, u"callmetab", u"CALLMETAB", P::None},
        {23, u"skypetab", u"SKYPETAB", P::None},
        {24, u"changestatus", u"CHANGESTATUS", P::First},
        {25, u"settings", u"SETTINGS", P::First},
        {26, u"editmycard", u"EDITMYCARD", P::None},
        {27, u"changepassword", u"CHANGEPASSWORD", P::None},
        {28, u"changedisplaypicfromfile", u"CHANGEDISPLAYPICFROMFILE", P::None},
        {29, u"changedisplaypicfromwebcam", u"CHANGEDISPLAYPICFROMWEBCAM", P::None},
        {30, u"history_vm", u"HISTORYVM", P::None},
        {31, u"history_vc", u"HISTORYVC", P::None},
        {32, u"history_sf", u"HISTORYSF", P::None},
        {33, u"history_vclr", u"HISTORYVCLR", P::None},
        {34, u"history_pb", u"HISTORYPB", P::None},
        {35, u"history_ea", u"HISTORYEA", P::None},
        {36, u"searchcontact", u"SEARCHCONTACT", P::None},
        {37, u"searchcontactex", u"SEARCHCONTACTEX", P::First},
        {38, u"manageblockcontacts", u"MANAGEBLOCKCONTACTS", P::None},
        {39, u"showmostfrequently", u"SHOWMOSTFREQUENTLY", P::None},
        {40, u"sortby", u"SORTBY", P::First},
        {41, u"viewby", u"VIEWBY", P::First},
        {42, u"chat", u"CHATCMD", P::First},
        {43, u"vm", u"VMCMD", P::First},
        {44, u"sendfiles", u"SENDFILESCMD", P::First},
        {45, u"viewcard", u"VIEWCONTACTCARD", P::First},
        {46, u"removecontact", u"REMOVECONTACT", P::First},
        {47, u"blockcontact", u"BLOCKCMD", P::First},
        {48, u"unblockcontact", u"UNBLOCKCMD", P::First},
        {49, u"sendcontactlist", u"SENDCONTACTLIST", P::First},
        {50, u"renamecontact", u"RENAMECONTACT", P::First},
        {51, u"replacecontactpicture", u"REPLACECONTACTPICTURE", P::First},
        {52, u"restorecontactpicture", u"RESTORECONTACTPICTURE", P::First},
        {53, u"setlang", u"SETLANG", P::First},
        {54, u"switchsidebar", u"SWITCHSIDEBAR", P::None},
        {55, u"phonecall", u"PHONECALL", P::First},
        {56, u"setethnicity", u"SETETHNICITY", P::First},
        {57, u"donotshowwelcomepopup", u"DONOTSHOWWELCOMEPOPUP", P::None},
        {60, u"clickbuycredits", u"CLICKBUYCREDITS", P::None},
        {61, u"signout", u"SIGNOUT", P::None},
        {62, u"signin", u"SIGNIN", P::None},
        {63, u"editmycardpage", u"EDITMYCARDPAGE", P::First},
        {64, u"importoutlook", u"IMPORTOUTLOOK", P::None},
        {65, u"webvcalllink", u"WEBVIDEOCALLLINK", P::None},
        {66, u"velmobuddy", u"VELMOBUDDY", P::None},
        {67, u"newinvite", u"NEWINVITE", P::None},
        {68, u"vcallenterroom", u"VCALLENTERROOM", P::First},
        {69, u"fbinvite", u"FACEBOOKINVITE", P::None},
        {70, u"welcome_center", u"WELCOMECENTER", P::None},
        {71, u"sidecaropen", u"SIDECAROPEN", P::First},
        {72, u"sidecaropenwb", u"SIDECAROPENWB", P::First},
        {73, u"sidecarclose", u"SIDECARCLOSE", P::None},
        {74, u"callsupport", u"CALLSUPPORT", P::None},
        {75, u"videooptinout", u"VIDEOOPTINOUT", P::First},
        {76, u"startwatchtogethersearch", u"STARTWATCHTOGETHERSEARCH", P::None},
        {77, u"watchtogether", u"WATCHTOGETHER", P::None},
        {78, u"watchtogetherbanner", u"WATCHTOGETHERBANNER", P::First},
    };
    return verbs;
}

std::u16string UrlUnescape(std::u16string_view text)
{
    // Escapes are ASCII, so they can be decoded in the UTF-8 form of the text, where an escaped
    // multi-byte character joins up again.
    const std::string utf8 = win::Utf16ToUtf8(text);
    std::string bytes;
    bytes.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '%' && i + 2 < utf8.size()) {
            const int hi = HexDigit(utf8[i + 1]);
            const int lo = HexDigit(utf8[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(utf8[i]);
    }
    return win::Utf8ToUtf16(bytes);
}

int CVelmoApp::ParseCommand(std::u16string text)
{
    int code = -1;
    try {
        if (text.size() > kMaxCommandArg)
            return -1;
        const size_t callto = text.find(u"callto:");
        if (callto != std::u16string::npos) {
            size_t at = callto + 7;
            while (at < text.size() && (text[at] == u' ' || text[at] == u'/' || text[at] == u'\\'))
                ++at;
            text = u"velmo:?call?" + text.substr(at);
        }
        Tokenizer tokens(text);
        const std::optional<std::u16string> scheme = tokens.Next(u"?");
        if (!scheme || !EqualsNoCase(*scheme, u"velmo:"))
            return -1;
        const std::optional<std::u16string> verb = tokens.Next(u"?");
        if (!verb)
            return -1;
        code = kOpenCode;
        for (const CmdVerb& row : CommandVerbs())
            if (EqualsNoCase(*verb, row.verb)) {
                code = row.code;
                break;
            }
        if (EqualsNoCase(*verb, kSidecarOpenWb)) {
            // Its first parameter is a page address that may hold "?": it ends at the next space.
            if (std::optional<std::u16string> page = tokens.Next(u" "))
                m_urlParams.push_back(std::move(*page));
        }
        while (std::optional<std::u16string> param = tokens.Next(u"?"))
            m_urlParams.push_back(std::move(*param));
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_ERROR), u"Exception in CVelmoApp::ParseCommand");
    }
    return code;
}

void CVelmoApp::BuildCommandFromCmdLine(std::u16string& text, bool secondInstance)
{
    text.clear();
    const std::vector<std::u16string>& args = m_cmdInfo.m_rawArgs;
    if (args.empty()) {
        if (secondInstance)
            text = u"ACTIVATE";
        return;
    }
    if (args.front().size() > kMaxCommandArg)
        return;
    const std::u16string copy = UrlUnescape(args.front());
    // A line break or other control character would let one argument pose as several command lines
    // of the command window.
    for (char16_t c : copy)
        if (c < u' ')
            return;
    const int code = ParseCommand(copy);
    m_loginCommand = code == kLoginCode;
    for (const CmdVerb& row : CommandVerbs()) {
        if (row.code != code)
            continue;
        text = row.word;
        if (row.params == CmdParams::First && !m_urlParams.empty())
            text += u' ' + m_urlParams[0];
        else if (row.params == CmdParams::Two && m_urlParams.size() >= 2)
            text += u' ' + m_urlParams[0] + u' ' + m_urlParams[1];
        return;
    }
}

bool CVelmoApp::IsViewVMsg() const
{
    try {
        const std::vector<std::u16string>& args = m_cmdInfo.m_rawArgs;
        if (args.empty())
            return false;
        const std::filesystem::path path(win::Utf16ToUtf8(args.front()));
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            return false;
        std::u16string ext = win::Utf8ToUtf16(path.extension().string());
        for (char16_t& c : ext)
            c = AsciiLower(c);
        return ext == u".flv";
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_ERROR), u"Exception in CVelmoApp::IsViewVMsg");
        return false;
    }
}

void CVelmoApp::ParseDelayOption(const std::vector<std::u16string>& args, bool& preregister, int& delaySeconds)
{
    preregister = false;
    delaySeconds = 0;
    static constexpr std::u16string_view kDelay = u"delay=";
    for (const std::u16string& arg : args) {
        if (arg.find(u"preregister") != std::u16string::npos) {
            preregister = true;
            continue;
        }
        const size_t at = arg.find(kDelay);
        if (at == std::u16string::npos || at + kDelay.size() >= arg.size())
            continue;
        size_t i = at + kDelay.size();
        while (i < arg.size() && (arg[i] == u' ' || arg[i] == u'\t'))
            ++i;
        bool negative = false;
        if (i < arg.size() && (arg[i] == u'+' || arg[i] == u'-'))
            negative = arg[i++] == u'-';
        long long value = 0;
        for (; i < arg.size() && arg[i] >= u'0' && arg[i] <= u'9'; ++i)
            value = std::min<long long>(value * 10 + (arg[i] - u'0'), static_cast<long long>(INT_MAX) + 1);
        value = negative ? -value : value;
        delaySeconds = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    }
}

bool CVelmoApp::IsMinimizedOption(const std::vector<std::u16string>& args)
{
    return !args.empty() && EqualsNoCase(args[0], u"minimized");
}
