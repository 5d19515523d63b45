#include "model/AppHelpers.h"

#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/FolderDialogEx.h"
#include "model/NetAdapterList.h"
#include "platform/threads/FileInfo.h"
#include "platform/win/Format.h"
#include "platform/win/LocalTime.h"
#include "platform/win/ShellAssoc.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/RegExpW.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsFolders.h"
#include "runtime/SettingsReg.h"
#include "services/AppIds.h"
#include "services/Dialogs.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const WCHAR* kFoldersGroup = u"Folders";
constexpr const WCHAR* kMyVelmo = u"My Velmo";
constexpr size_t kOpenCommandChars = 260;

std::u16string Tr(std::u16string_view english) { return i18n::MsgCatalog::GetText(english); }

std::u16string UserName()
{
    CObjPtr<CGUIUser> user = GetSignedInUser();
    return user ? user->GetUserName() : std::u16string();
}

std::u16string Join(std::u16string path, std::u16string_view part)
{
    AppendPathComponent(path, part);
    return path;
}

bool MakeFolder(const std::u16string& path)
{
    const int r = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    return r == static_cast<int>(ERROR_SUCCESS) || r == static_cast<int>(ERROR_ALREADY_EXISTS);
}

// The folder with its symbolic links and "." and ".." parts resolved as far as it exists: two names of
// one folder compare equal.
fs::path Resolved(std::u16string_view path)
{
    const fs::path native = win::ToNativePath(path);
    std::error_code ec;
    fs::path out = fs::weakly_canonical(native, ec);
    if (ec)
        out = native.lexically_normal();
    if (out.filename().empty() && out.has_relative_path())
        out = out.parent_path();
    return out;
}

// True when `inner` is `outer` or lies somewhere below it.
bool IsWithin(const fs::path& inner, const fs::path& outer)
{
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o)
            return false;
    return true;
}

bool IsFolder(const std::u16string& path)
{
    std::error_code ec;
    return fs::is_directory(win::ToNativePath(path), ec);
}

std::u16string FolderOfKind(int kind, bool create)
{
    switch (kind) {
    case kFolderReceivedFiles:
        return GetReceivedFilesFolder(create);
    case kFolderRecordedCalls:
        return GetRecordedFilesFolder(create);
    default:
        return GetVideoMessagesFolder(create);
    }
}

std::u16string FolderOfKindIn(int kind, std::u16string_view base)
{
    switch (kind) {
    case kFolderReceivedFiles:
        return GetReceivedFilesFolderIn(base);
    case kFolderRecordedCalls:
        return GetRecordedFilesFolderIn(base);
    default:
        return GetVideoMessagesFolderIn(base);
    }
}

const WCHAR* SettingOfKind(int kind)
{
    switch (kind) {
    case kFolderReceivedFiles:
        return kFolderSettingFiles;
    case kFolderRecordedCalls:
        return kFolderSettingRecorded;
    default:
        return kFolderSettingVideoMessages;
    }
}

int ShowMessage(HWND page, int kind, const std::u16string& text, std::u16string_view caption = u"Settings")
{
    return CMessageBoxDlg(page, kind, Tr(caption), text, false).DoModal();
}

std::u16string Trim(std::u16string text)
{
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && blank(text[start]))
        ++start;
    return text.substr(start);
}

} // namespace

// ---- Folders ----------------------------------------------------------------------------------

std::u16string GetCurrentUserFolder()
{
    std::u16string out;
    const std::u16string user = UserName();
    return GetUsersFolder(out, true, user.c_str());
}

std::u16string ReadFolderSetting(const WCHAR* name)
{
    CRegSettings reg;
    std::u16string value;
    if (name && reg.OpenSection(kFoldersGroup, false, KEY_QUERY_VALUE))
        reg.ReadString(name, value, u"");
    return value;
}

bool WriteFolderSetting(const WCHAR* name, std::u16string_view path)
{
    CRegSettings reg;
    if (!name || !reg.OpenSection(kFoldersGroup, true, KEY_ALL_ACCESS))
        return false;
    if (path.empty())
        return reg.IsIniMode() ? reg.WriteString(name, u"") : reg.DeleteValue(name);
    return reg.WriteString(name, path);
}

std::u16string GetFolder(bool create, std::u16string_view sub, std::u16string_view basePath, const WCHAR* settingName,
                         const WCHAR* legacyBase, std::u16string_view legacySub)
{
    const std::u16string user = UserName();
    const bool fromSetting = basePath.empty();
    const std::u16string base = fromSetting ? ReadFolderSetting(settingName) : std::u16string(basePath);
    if (!base.empty()) {
        const std::u16string path = Join(Join(base, user), sub);
        if (!create || MakeFolder(path))
            return path;
        if (fromSetting)
            WriteFolderSetting(settingName, u"");
    }
    const std::u16string documents = win::GetUserDocumentsFolder();
    if (legacyBase && *legacyBase) {
        const std::u16string legacy = Join(Join(Join(documents, legacyBase), user), legacySub);
        if (IsFolder(legacy))
            return legacy;
    }
    const std::u16string path = Join(Join(Join(documents, kMyVelmo), user), sub);
    if (create)
        MakeFolder(path);
    return path;
}

std::u16string GetReceivedFilesFolder(bool create)
{
    return GetFolder(create, u"ReceivedFiles", {}, kFolderSettingFiles, u"Velmo Received Files", u"ReceivedFiles");
}

std::u16string GetRecordedFilesFolder(bool create)
{
    return GetFolder(create, u"Recorded Files", {}, kFolderSettingRecorded, nullptr, {});
}

std::u16string GetVideoMessagesFolder(bool create, std::u16string_view sub)
{
    return GetFolder(create, Join(u"Video Messages", sub), {}, kFolderSettingVideoMessages, u"Velmo Video Messages",
                     sub);
}

std::u16string GetReceivedFilesFolderIn(std::u16string_view base)
{
    return base.empty() ? std::u16string() : GetFolder(false, u"ReceivedFiles", base, nullptr, nullptr, {});
}

std::u16string GetRecordedFilesFolderIn(std::u16string_view base)
{
    return base.empty() ? std::u16string() : GetFolder(false, u"Recorded Files", base, nullptr, nullptr, {});
}

std::u16string GetVideoMessagesFolderIn(std::u16string_view base)
{
    return base.empty() ? std::u16string() : GetFolder(false, u"Video Messages", base, nullptr, nullptr, {});
}

std::u16string GetVideoMessagesReceivedFolder() { return GetVideoMessagesFolder(true, kVmsgReceived); }
std::u16string GetVideoMessagesDraftFolder() { return GetVideoMessagesFolder(true, kVmsgDraft); }
std::u16string GetVideoMessagesOutboxFolder() { return GetVideoMessagesFolder(true, kVmsgOutbox); }
std::u16string GetVideoMessagesSendFolder() { return GetVideoMessagesFolder(true, kVmsgSend); }

bool FolderHasEntries(const std::u16string& path)
{
    std::error_code ec;
    fs::directory_iterator it(win::ToNativePath(path), ec);
    return !ec && it != fs::directory_iterator();
}

bool MoveFolderContent(const std::u16string& oldPath, const std::u16string& newPath, const std::u16string& question,
                       HWND page, bool* failed)
{
    if (failed)
        *failed = false;
    if (oldPath == newPath || !FolderHasEntries(oldPath))
        return false;
    const fs::path from = Resolved(oldPath);
    const fs::path to = Resolved(newPath);
    // The old folder inside the new one: its entries would be copied among their own parents.
    if (IsWithin(from, to)) {
        if (failed)
            *failed = true;
        return false;
    }
    if (ShowMessage(page, kMsgBoxYesNo, question) != IDYES)
        return false;
    // Listed before the new folder is made, and without the entry that holds the new folder when that
    // lies inside the old one: a folder is never copied into itself.
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        if (!IsWithin(to, it->path()))
            entries.push_back(it->path());
    if (!ec)
        fs::create_directories(to, ec);
    if (ec) {
        if (failed)
            *failed = true;
        return false;
    }
    // Every entry is copied before anything is deleted: a failed copy leaves the old folder whole.
    for (const fs::path& entry : entries) {
        fs::copy(entry, to / entry.filename(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) {
            if (failed)
                *failed = true;
            return false;
        }
    }
    bool removed = true;
    for (const fs::path& entry : entries) {
        fs::remove_all(entry, ec);
        removed &= !ec;
    }
    return removed;
}

bool ApplyFolderChange(int kind, std::u16string& editText, const std::u16string& newPath, HWND page)
{
    if (newPath.empty())
        return true;
    const std::u16string current = FolderOfKind(kind, false);
    const std::u16string before = ReadFolderSetting(SettingOfKind(kind));
    WriteFolderSetting(SettingOfKind(kind), newPath);
    const std::u16string next = FolderOfKind(kind, true);
    editText = next;
    if (current == next)
        return true;
    static constexpr std::u16string_view kWhat[] = {u"received files", u"recorded files", u"video message files"};
    const std::u16string question = Tr(u"You have selected a new location for the " +
                                       std::u16string(kWhat[kind >= 0 && kind <= 2 ? kind : 2]) +
                                       u". There are files in the previous folder.\n\n"
                                       u"Would you like to move the files to the new location?");
    bool failed = false;
    MoveFolderContent(current, next, question, page, &failed);
    if (failed) {
        // The files are all still in the old folder: the setting goes on naming it.
        WriteFolderSetting(SettingOfKind(kind), before);
        editText = current;
        return false;
    }
    return true;
}

bool BrowseForFolder(int kind, std::u16string& editText, std::u16string& outPath, HWND page)
{
    if (!editText.empty())
        MakeFolder(editText);
    CFolderDialogEx dialog(page, Tr(u"Please select a location:"), editText);
    if (dialog.DoModal() != CFolderDialogEx::kIdOk)
        return false;
    const std::u16string picked = dialog.GetFolderPath();
    if (win::IsNetworkOrOpticalFolder(picked)) {
        ShowMessage(page, kMsgBoxOk,
                    Tr(u"You cannot change the folder to a network path.\nPlease choose a different folder."), u"Velmo");
        return false;
    }
    const std::u16string folder = FolderOfKindIn(kind, picked);
    // The folder is made below the picked one, so that one must take new entries.
    if (folder.empty() || !win::CanMakeEntriesIn(picked)) {
        ShowMessage(page, kMsgBoxOk,
                    win::FormatW(Tr(u"You cannot change the folder to %s.\nMake sure it is a writable folder.").c_str(),
                                 picked.c_str()));
        return false;
    }
    if (folder == editText)
        return false;
    // The folder's files move to the new folder when the change is saved: a folder inside the one that
    // holds them, or one that holds it, would take them into themselves. Both the folder in use and the
    // one chosen before count; the folder in use itself is a choice taken back.
    const fs::path next = Resolved(folder);
    if (next == Resolved(editText))
        return false;
    for (const std::u16string& now : {FolderOfKind(kind, false), editText}) {
        const fs::path resolved = Resolved(now);
        if (now.empty() || resolved == next)
            continue;
        if (IsWithin(next, resolved) || IsWithin(resolved, next)) {
            ShowMessage(page, kMsgBoxOk,
                        win::FormatW(Tr(u"You cannot change the folder to %s.\nPlease choose a folder outside the "
                                        u"current one.")
                                         .c_str(),
                                     picked.c_str()));
            return false;
        }
    }
    editText = folder;
    outPath = picked;
    return true;
}

bool GetVirtualStorePath(const std::u16string&, std::u16string& out)
{
    out.clear();
    return false;
}

// ---- Ids and links ------------------------------------------------------------------------------

std::u16string GetMacAddressText()
{
    CNetAdapterList list;
    if (list.GetCount() <= 0)
        return {};
    std::vector<NetAdapterText> texts(static_cast<size_t>(list.GetCount()));
    if (list.GetAdapterTexts(texts.data()) != 0)
        return {};
    return texts[0].macAddress;
}

std::u16string BuildPartnerLinkUrl(int linkId)
{
    CSettingsReg::CConn conn;
    conn.Load();
    std::u16string version = GetAppVersionString();
    const size_t dot = version.rfind(u'.');
    version = dot == std::u16string::npos ? version.substr(0, 5) : version.substr(0, dot);
    CGlobalParams* params = CGlobalParams::GetInstance();
    const int campaign = params ? params->m_nCampaignId : -1;
    return CWebEndpoint::MakeUrl(conn.WebPortal, u"partner/") +
           win::FormatW(u"?vc=%d&lang=%s&ver=%s&link=%d", campaign, i18n::MsgCatalog::GetLanguage().c_str(),
                        version.c_str(), linkId);
}

// ---- Checks ---------------------------------------------------------------------------------------

int CheckUserIdSyntax(std::u16string_view text, bool strict)
{
    if (text.size() < 6)
        return 2;
    if (text.back() == u'.')
        return 4;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c > 0xFF)
            return 3;
        const bool alnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (alnum)
            continue;
        const bool separator = c == u'-' || c == u'.' || c == u'_';
        if (!separator || strict)
            return 3;
        if (i == 0)
            return 1;
    }
    return 0;
}

bool IsValidEmailAddress(std::u16string_view text)
{
    static constexpr const WCHAR* kPattern = u"^[a-zA-Z0-9_-]+([-+.][a-zA-Z0-9_-]+)*@[a-zA-Z0-9_]+([-.][a-zA-Z0-9_]+)*"
                                             u"\\.[a-zA-Z0-9_]+([-.][a-zA-Z0-9_]+)*$";
    if (text.empty() || text.find(u'\0') != std::u16string_view::npos)
        return false;
    const std::u16string whole(text);
    CRegExpW re;
    if (!re.Compile(kPattern))
        return false;
    return re.Find(whole.c_str()) == 0 && re.GetMatchLength() == static_cast<int>(whole.size());
}

namespace {

std::u16string NormalisePhoneNumber(std::u16string_view number)
{
    std::u16string out;
    for (char16_t c : number) {
        if (c == u')' || c == u'(' || c == u' ' || c == u'-' || c == u'.')
            continue;
        out += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
    }
    return out;
}

} // namespace

CObjPtr<CGUIUser> FindUserByPhoneNumber(std::u16string_view number, int& kind, const UserMap& list)
{
    kind = 3;
    const std::u16string wanted = NormalisePhoneNumber(number);
    if (wanted.empty())
        return {};
    for (size_t i = 0, n = list.GetCount(); i < n; ++i) {
        CObjPtr<CGUIUser> user = list.GetAt(i);
        if (!user || !user->IsContact() || user->GetUserType() < 0)
            continue;
        const std::u16string phones[3] = {user->GetPhoneNumber(PHONE_HOME), user->GetPhoneNumber(PHONE_MOBILE),
                                          user->GetPhoneNumber(PHONE_OFFICE)};
        for (int k = 0; k < 3; ++k) {
            if (!phones[k].empty() && NormalisePhoneNumber(phones[k]) == wanted) {
                kind = k;
                return user;
            }
        }
    }
    return {};
}

CObjPtr<CGUIUser> FindUserByPhoneNumber(std::u16string_view number, int& kind)
{
    return FindUserByPhoneNumber(number, kind, GetUserDirectory());
}

const std::vector<std::u16string>& GetUiLanguageTable()
{
    static const std::vector<std::u16string> table{
        u"Menu_English", u"en_US", u"Menu_Arabic (Saudi Arabia)", u"ar_SA", u"Menu_Chinese (Simplified)", u"zh_CN",
        u"Menu_French",  u"fr_FR", u"Menu_German",                u"de_DE", u"Menu_Hebrew",               u"he_IL",
        u"Menu_Italian", u"it_IT", u"Menu_Portuguese",            u"pt_PT", u"Menu_Russian",              u"ru_RU",
        u"Menu_Spanish", u"es_ES"};
    return table;
}

std::u16string FillOpenCommand(std::u16string command, const std::u16string& file, const std::u16string& buffer,
                               bool useBufferFor1)
{
    for (size_t at; (at = command.find(u"/dde")) != std::u16string::npos;)
        command.erase(at, 4);
    // The desktop's own field codes: one file or URL (%f %u, or the lists %F %U) stands where the
    // file goes; the icon, name and entry-path codes carry nothing here.
    std::u16string filled;
    for (size_t i = 0; i < command.size(); ++i) {
        if (command[i] != u'%' || i + 1 == command.size()) {
            filled += command[i];
            continue;
        }
        const char16_t code = command[++i];
        if (code == u'f' || code == u'F' || code == u'u' || code == u'U') {
            filled += u"%L";
        } else if (code == u'%') {
            filled += u"%%";
        } else if (code == u'L' || code == u'l' || code == u'1') {
            filled += u'%';
            filled += code;
        }
    }
    command = filled;
    auto replace = [&](std::u16string_view code, const std::u16string& with) {
        const size_t at = command.find(code);
        if (at == std::u16string::npos)
            return false;
        command.replace(at, code.size(), with);
        return true;
    };
    if (!replace(u"%L", file) && !replace(u"%l", file) && !replace(u"%1", useBufferFor1 ? buffer : file)) {
        if (command.find(u"ImageView_Fullscreen") != std::u16string::npos)
            command += file;
        else
            command += u" \"" + file + u"\"";
    }
    for (size_t at = 0; (at = command.find(u"%%", at)) != std::u16string::npos; ++at)
        command.erase(at, 1);
    return command;
}

bool GetOpenCommand(const std::u16string& file, std::u16string& buffer, bool useBufferFor1)
{
    std::u16string exec;
    if (!win::GetDefaultOpenExec(file, exec))
        return false;
    buffer = FillOpenCommand(exec, file, buffer, useBufferFor1).substr(0, kOpenCommandChars);
    return true;
}

std::vector<std::u16string> SplitOpenCommand(std::u16string_view exec, const std::u16string& file)
{
    std::vector<std::u16string> args;
    bool placed = false;
    size_t i = 0;
    while (i < exec.size()) {
        while (i < exec.size() && (exec[i] == u' ' || exec[i] == u'\t'))
            ++i;
        if (i == exec.size())
            break;
        // One argument: plain characters, or a double-quoted run in which '\' escapes the next one.
        std::u16string arg;
        bool quoted = false;
        bool codeOnly = true;
        bool dropped = false;
        for (; i < exec.size() && (quoted || (exec[i] != u' ' && exec[i] != u'\t')); ++i) {
            const char16_t c = exec[i];
            if (c == u'"') {
                quoted = !quoted;
                codeOnly = false;
            } else if (quoted && c == u'\\' && i + 1 < exec.size()) {
                arg += exec[++i];
                codeOnly = false;
            } else if (c == u'%' && i + 1 < exec.size()) {
                const char16_t code = exec[++i];
                if (code == u'f' || code == u'F' || code == u'u' || code == u'U' || code == u'L' || code == u'l' ||
                    code == u'1') {
                    arg += file;
                    placed = true;
                } else if (code == u'%') {
                    arg += u'%';
                    codeOnly = false;
                } else {
                    dropped = true; // %i, %c, %k and the like: nothing here
                }
            } else {
                arg += c;
                codeOnly = false;
            }
        }
        if (!(arg.empty() && codeOnly && dropped))
            args.push_back(std::move(arg));
    }
    if (!placed && !args.empty())
        args.push_back(file);
    return args;
}

bool GetOpenCommandArgs(const std::u16string& file, std::vector<std::u16string>& args)
{
    args.clear();
    std::u16string exec;
    if (!win::GetDefaultOpenExec(file, exec))
        return false;
    args = SplitOpenCommand(exec, file);
    return !args.empty();
}

void AddAppPathToEnvironment(const std::u16string&) {}

// ---- Dates and times ----------------------------------------------------------------------------

std::u16string FormatDateTime(const std::tm& time, bool shortYear, bool dateOnly)
{
    static constexpr std::u16string_view kDays[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    static constexpr std::u16string_view kMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                      u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    // The tokens: D weekday, M month, d day, Y year, h 12-hour clock, H 24-hour clock, i minutes,
    // A/a AM or PM, ',' and ':' themselves, '+' the next token as it stands.
    const std::u16string format = Tr(u"D M d , Y h : i A");
    std::vector<std::u16string> tokens;
    for (size_t pos = 0; pos <= format.size();) {
        size_t space = format.find(u' ', pos);
        if (space == std::u16string::npos)
            space = format.size();
        tokens.push_back(format.substr(pos, space - pos));
        pos = space + 1;
    }
    const unsigned year = static_cast<unsigned>(time.tm_year + 1900);
    bool am = false;
    std::u16string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::u16string& t = tokens[i];
        if (t == u"D") {
            if (!dateOnly && time.tm_wday >= 0 && time.tm_wday < 7)
                out += u" " + Tr(kDays[time.tm_wday]);
        } else if (t == u"M") {
            if (time.tm_mon >= 0 && time.tm_mon < 12)
                out += u" " + Tr(kMonths[time.tm_mon]);
        } else if (t == u"d") {
            out += win::FormatW(u" %02d", time.tm_mday);
        } else if (t == u"Y") {
            out += shortYear ? win::FormatW(u" %02u", year % 100) : win::FormatW(u" %04u", year);
        } else if (t == u",") {
            out += u",";
        } else if (dateOnly) {
            if (t == u"+")
                ++i;
        } else if (t == u"h") {
            int hour = time.tm_hour % 12;
            out += win::FormatW(u"\n%02d", hour == 0 ? 12 : hour);
            am = time.tm_hour < 12;
        } else if (t == u"H") {
            out += win::FormatW(u"\n%02d", time.tm_hour);
        } else if (t == u":") {
            out += u":";
        } else if (t == u"i") {
            out += win::FormatW(u"%02d", time.tm_min);
        } else if (t == u"A") {
            out += am ? u" AM" : u" PM";
        } else if (t == u"a") {
            out += am ? u" am" : u" pm";
        } else if (t == u"+") {
            if (i + 1 < tokens.size())
                out += u" " + tokens[++i];
        }
    }
    return Trim(out);
}

std::u16string FormatLongDate(const std::tm& time)
{
    static constexpr std::u16string_view kMonths[] = {u"January", u"February", u"March",     u"April",
                                                      u"May",     u"June",     u"July",      u"August",
                                                      u"September", u"October", u"November", u"December"};
    std::u16string out;
    if (time.tm_mon >= 0 && time.tm_mon < 12)
        out = Tr(kMonths[time.tm_mon]);
    return out + win::FormatW(u" %ld,", static_cast<long>(time.tm_mday)) +
           win::FormatW(u" %ld", static_cast<long>(time.tm_year + 1900));
}

std::u16string FormatMinutesSeconds(int seconds, std::u16string_view suffix)
{
    const std::u16string s(suffix);
    return win::FormatW(u"%.2d:%.2d %s", seconds / 60, seconds % 60, s.c_str());
}

ULONGLONG GetNowFileTime() { return win::UtcNowFileTime(); }
