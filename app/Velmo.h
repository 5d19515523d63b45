// The application object: one per process. It starts the program as a single instance, turns the
// command line into the desktop command text that the running instance executes, and shuts the
// program down.
#pragma once

#include "platform/ipc/Instance.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The program's own command line as the platform's command-line reader sees it: every argument kept
// as written (a switch without its switch character), and the shell switches understood.
class CCommandLineInfoEx
{
public:
    enum ShellCommand { FileNew, FileOpen, AppRegister, AppUnregister };

    // Keeps the argument, then interprets it: "Register"/"Regserver", "Unregister"/"Unregserver",
    // "Embedding" and "Automation" as switches (letter case ignored); the first plain argument is
    // the file to open.
    void ParseParam(std::u16string_view text, bool isSwitch, bool isLast);
    // Feeds every argument after the program name to ParseParam. "-x" is a switch; so is "/x" when x
    // holds no further "/" (a plain absolute path is a file, not a switch).
    void ParseCommandLine(const std::vector<std::u16string>& args);

    std::vector<std::u16string> m_rawArgs;
    ShellCommand m_nShellCommand = FileNew;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
    std::u16string m_strFileName;
};

// How many URL parameters a desktop command word takes.
enum class CmdParams { None, First, Two };

// One row of the URL verb table: the code ParseCommand returns, the verb (letter case ignored) and
// the command word it produces.
struct CmdVerb
{
    int code;
    std::u16string_view verb;
    std::u16string_view word;
    CmdParams params;
};

// The verb table in code order; the row of code 17 ("open") also stands for every unknown verb.
const std::vector<CmdVerb>& CommandVerbs();

// The longest command-line argument or URL text that becomes a command.
inline constexpr size_t kMaxCommandArg = 260;

// How long a second instance waits for the running one to take its command: a hung first instance
// must not hang every later start.
inline constexpr uint32_t kSendCmdLineTimeoutMs = 10000;

// The name of the single-instance lock and of the running instance's command window class.
inline constexpr char16_t kSingleInstanceName[] = u"7BAF7EDF-EF94-397d-4563-BFA202CC1E41";

// Percent escapes decoded to the bytes they stand for, read as UTF-8 with the rest of the text;
// a "%" without two hex digits stays as written.
std::u16string UrlUnescape(std::u16string_view text);

class CVelmoApp
{
public:
    // Takes the single-instance lock. When another instance holds it, forwards this command line to
    // it and returns false (the process ends). A lock that cannot be made counts as first.
    bool IsFirstInstance();
    // Hands a command text to the running instance's command window and waits (at most
    // kSendCmdLineTimeoutMs) until it ran; an empty text or no window sends nothing.
    void SendCmdLine(const std::u16string& text);
    // Makes the program the handler of "velmo:" and "callto:" URLs, or stops it being that,
    // ignoring failures.
    void RegisterUrlProtocols(bool write);

    // The desktop command text for the first raw argument ("ACTIVATE" for a second instance
    // without arguments); empty when the argument is no command. Sets the login-command flag.
    void BuildCommandFromCmdLine(std::u16string& text, bool secondInstance);
    // Parses one product URL ("velmo:?verb?p1?p2") or "callto:" address into the URL parameter list;
    // returns the verb's code, or -1 when the text is no command.
    int ParseCommand(std::u16string text);
    // True when the first raw argument is an existing file whose extension is ".flv".
    bool IsViewVMsg() const;
    // The start options "preregister" and "delay=N", searched in every argument.
    static void ParseDelayOption(const std::vector<std::u16string>& args, bool& preregister, int& delaySeconds);

    CCommandLineInfoEx m_cmdInfo;
    win::ipc::InstanceLock m_instanceLock;
    std::vector<std::u16string> m_urlParams;
    bool m_loginCommand = false;
};
