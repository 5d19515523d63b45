// A command text as a client of the desktop command API sends it: the window's decoding of the
// message, its split into words and the interpreter's steps, for an outside program, a client of the
// same program and the program's own command line, signed in or out, with the connection up or
// lost. Every answer must be one well-formed line, and the command window itself hears nothing.
#include "app/CmdText.h"
#include "app/CmdWnd.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win/Text.h"
#include "services/AppIds.h"
#include "testing/ScriptedHosts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// "ERROR", a number and that number's text, or a reply of the answering commands: the version
// line, the call devices (none without a call window), a user's property or display name, a chat's
// state, the contact list, a block's outcome or the recorded calls.
bool WellFormed(const std::u16string& line)
{
    if (line == u"VERSION " + GetAppVersionString() || line == u"VCALLDEVICES " || line.rfind(u"CONTACTS ", 0) == 0)
        return true;
    for (const std::u16string word : {u"USER ", u"DISPLAYNAME ", u"CHAT ", u"BLOCK ", u"RECORDED "})
        if (line.compare(0, word.size(), word) == 0 && line.size() > word.size())
            return true;
    const std::u16string head = u"ERROR ";
    if (line.compare(0, head.size(), head) != 0)
        return false;
    const size_t blank = line.find(u' ', head.size());
    if (blank == std::u16string::npos || blank == head.size() || blank - head.size() > 5)
        return false;
    unsigned code = 0;
    for (size_t i = head.size(); i < blank; ++i) {
        if (line[i] < u'0' || line[i] > u'9')
            return false;
        code = code * 10 + (line[i] - u'0');
    }
    return code <= 0xFFFF && line.substr(blank + 1) == CCmdWnd::ApiErrorText(code);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input in(data, size);
    const uint8_t choice = in.Byte();
    const std::string bytes = in.Rest();

    // The text as the window reads it; its words keep the splitting rule.
    std::u16string text = win::Utf8ToUtf16(bytes);
    text.resize(std::min(text.size(), text.find(u'\0')));
    const CmdText cmd = SplitCmdText(text);
    fuzzsupport::Check(cmd.keyword.find(u' ') == std::u16string::npos, "a blank in the keyword");
    fuzzsupport::Check(cmd.argument.find(u' ') == std::u16string::npos, "a blank in the argument");
    fuzzsupport::Check(cmd.rest.size() <= text.size() && text.compare(text.size() - cmd.rest.size(), cmd.rest.size(),
                                                                      cmd.rest) == 0,
                       "the rest is no tail of the text");
    fuzzsupport::Check(!cmd.keyword.empty() || cmd.rest.empty(), "a rest without a keyword");

    velmo_test::ScopedMainDlgHost host;
    host.signedIn = choice & 1;
    host.connectionDown = choice & 2;
    if (choice & 4)
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host); // any main window; only its presence is read
    CCmdWnd wnd;
    std::vector<std::pair<CCmdWnd::ClientKey, std::u16string>> lines;
    wnd.SetReplyWatcher([&](CCmdWnd::ClientKey client, const std::u16string& line) { lines.push_back({client, line}); });
    const auto outsider = reinterpret_cast<CCmdWnd::ClientKey>(0x1001);
    const auto own = reinterpret_cast<CCmdWnd::ClientKey>(0x1002);
    const auto stranger = reinterpret_cast<CCmdWnd::ClientKey>(0x1003);
    wnd.AddClient(outsider);

    const std::vector<uint8_t> message(bytes.begin(), bytes.end());
    bool self = false;
    switch ((choice >> 3) % 4) {
    case 0:
        fuzzsupport::Check(wnd.OnCopyData(outsider, false, message) == 1, "an attached client's command was not taken");
        break;
    case 1:
        fuzzsupport::Check(wnd.OnCopyData(own, true, message) == 1, "a command of the same program was not taken");
        break;
    case 2: {
        self = true;
        CCmdWnd::ClientState record(wnd, wnd.GetSafeHwnd(), true);
        record.ProcessCommand(text);
        break;
    }
    default: {
        // Not attached: only a session request is heard, "SET SESSION" alone or before a blank
        // ("SET SESSIONX" is another word).
        const bool request = text == u"SET SESSION" || text.rfind(u"SET SESSION ", 0) == 0;
        fuzzsupport::Check(wnd.OnCopyData(stranger, false, message) == (request ? 1 : 0),
                           "an unattached program was heard without a session request");
        break;
    }
    }

    // GET CHAT ACTIVE USERS answers the active chat and then the members of the chat named "ACTIVE".
    fuzzsupport::Check(lines.size() <= (cmd.keyword == u"CHAT" ? 2u : 1u), "more than one line for one command");
    for (const auto& [client, line] : lines) {
        fuzzsupport::Check(!self && client != wnd.GetSafeHwnd(), "a line for the command window itself");
        fuzzsupport::Check(WellFormed(line), "a malformed reply line");
    }
    // The video-message, file-sending and block commands bring the shown window to the front as well.
    const bool fronts = cmd.keyword == u"VIDEOMSG" || cmd.keyword == u"SENDFILES" || cmd.keyword == u"BLOCK";
    fuzzsupport::Check(host.mainWindowShows.size() <= (fronts ? 2u : 1u), "the main window shown twice for one command");
    if (host.connectionLostBoxes > 0)
        fuzzsupport::Check(lines.empty() && host.mainWindowShows.empty(), "a stopped command went on");
    if (!CCmdWnd::FindKeyword(cmd.keyword) && !self && lines.size() == 1)
        fuzzsupport::Check(lines[0].second == u"ERROR 3 Syntax error", "an unknown keyword answered otherwise");
    return 0;
}
