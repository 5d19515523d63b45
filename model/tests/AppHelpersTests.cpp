// The shared helpers: account-name and e-mail checks, date texts, the document folders with their
// settings, moving a folder's files, the folder picker's checks, the desktop's default program
// through the real xdg-mime, and the partner link.
#include "ModelTestSupport.h"

#include "model/AppHelpers.h"
#include "model/FolderDialogEx.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/win/ShellAssoc.h"
#include "services/AppIds.h"
#include "services/Dialogs.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>

namespace {

using namespace model_tests;

TEST(AppHelpers, UserIdSyntax)
{
    struct Case {
        std::u16string text;
        bool strict;
        int expect;
    } cases[] = {
        {u"abcdef", false, 0},      {u"abcde.", false, 4},       {u"abcde.", true, 4},
        {u"_abcdef", false, 1},     {u"_abcdef", true, 3},       {u"abcde", false, 2},
        {u"ab_cdef", false, 0},     {u"ab_cdef", true, 3},       {u"ab\u00e9cdef", false, 3},
        {u"ab\u4e2dcdef", false, 3}, {u"ab cdef", false, 3},     {u"a.b-c_d9", false, 0},
        {u"", false, 2},            {u".abcdef", false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckUserIdSyntax(c.text, c.strict), c.expect) << win::Utf16ToUtf8(c.text) << " " << c.strict;
}

TEST(AppHelpers, EmailAddresses)
{
    struct Case {
        std::u16string text;
        bool valid;
    } cases[] = {
        {u"john.smith+tag@mail-host.example.com", true},
        {u"a_b-c@x.io", true},
        {u"john@localhost", false},
        {u"john..smith@example.com", false},
        {u"john@example.com ", false},
        {u" john@example.com", false},
        {u"@example.com", false},
        {u"john@example.", false},
        {u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidEmailAddress(c.text), c.valid) << win::Utf16ToUtf8(c.text);
}

TEST(AppHelpers, DateAndTimeTexts)
{
    std::tm t{};
    t.tm_year = 113;
    t.tm_mon = 0;
    t.tm_mday = 7;
    t.tm_wday = 1;
    t.tm_hour = 15;
    t.tm_min = 4;
    EXPECT_EQ(FormatDateTime(t, false, false), u"Mon Jan 07, 2013\n03:04 PM");
    EXPECT_EQ(FormatDateTime(t, true, false), u"Mon Jan 07, 13\n03:04 PM");
    EXPECT_EQ(FormatDateTime(t, false, true), u"Jan 07, 2013");
    t.tm_hour = 0;
    EXPECT_EQ(FormatDateTime(t, false, false), u"Mon Jan 07, 2013\n12:04 AM");
    t.tm_hour = 12;
    EXPECT_EQ(FormatDateTime(t, false, false), u"Mon Jan 07, 2013\n12:04 PM");
    EXPECT_EQ(FormatLongDate(t), u"January 7, 2013");
    t.tm_mon = 12;
    EXPECT_EQ(FormatLongDate(t), u" 7, 2013");
    EXPECT_EQ(FormatMinutesSeconds(125, u"min"), u"02:05 min");
    EXPECT_EQ(FormatMinutesSeconds(0, u"s"), u"00:00 s");

    const ULONGLONG before = 116444736000000000ULL + static_cast<ULONGLONG>(std::time(nullptr)) * 10000000ULL;
    const ULONGLONG now = GetNowFileTime();
    EXPECT_GE(now + 10000000ULL, before);
    EXPECT_LE(now, before + 20000000ULL);
}

TEST(AppHelpers, ContactByPhoneNumber)
{
    auto make = [](const char16_t* jid, DWORD subscription, const char16_t* home, const char16_t* mobile,
                   const char16_t* office) {
        CObjPtr<CGUIUser> user(new CGUIUser);
        user->SetJid(jid);
        user->SetSubscriptionFlags(subscription);
        user->m_sHomePhone = home;
        user->m_sMobilePhone = mobile;
        user->m_sOfficePhone = office;
        return user;
    };
    UserMap list;
    list.SetAt(u"stranger", make(u"stranger@velmo.com", 0, u"555 1234", u"", u""));
    list.SetAt(u"bob", make(u"bob@velmo.com", 3, u"+1 (555) 123-4567", u"555.0000", u""));
    list.SetAt(u"pb", make(u"PHONEBOOK:4@PB", 0, u"", u"", u"030-99 88"));
    struct Case {
        std::u16string number;
        std::u16string user;
        int kind;
    } cases[] = {
        {u"+15551234567", u"bob", 0}, {u"5550000", u"bob", 1}, {u"(030) 9988", u"4@pb", 2},
        {u"5551234", u"", 3},         {u"", u"", 3},
    };
    for (const Case& c : cases) {
        int kind = -1;
        CObjPtr<CGUIUser> found = FindUserByPhoneNumber(c.number, kind, list);
        EXPECT_EQ(found ? found->GetUserName() : u"", c.user) << win::Utf16ToUtf8(c.number);
        EXPECT_EQ(kind, c.kind) << win::Utf16ToUtf8(c.number);
    }
}

TEST(AppHelpers, UiLanguageTable)
{
    const auto& table = GetUiLanguageTable();
    ASSERT_EQ(table.size(), 20u);
    EXPECT_EQ(table[0], u"Menu_English");
    EXPECT_EQ(table[1], u"en_US");
    EXPECT_EQ(table[2], u"Menu_Arabic (Saudi Arabia)");
    EXPECT_EQ(table[19], u"es_ES");
    // The language boxes show each name through the catalogue: the built-in one names them all.
    i18n::Locale& locale = i18n::Locale::Get();
    if (!locale.GetResourceCatalog())
        locale.LoadResourceCatalog();
    ASSERT_NE(locale.GetResourceCatalog(), nullptr);
    for (size_t i = 0; i < table.size(); i += 2) {
        const std::u16string* shown = locale.GetResourceCatalog()->GetText(table[i], -1);
        ASSERT_NE(shown, nullptr) << win::Utf16ToUtf8(table[i]);
        EXPECT_EQ(*shown, table[i].substr(5));
    }
}

TEST(AppHelpers, MountTypesOfNetworkAndOpticalVolumes)
{
    const std::string mounts = "/dev/sda1 / ext4 rw 0 0\n"
                               "server:/export /mnt/nfs nfs4 rw 0 0\n"
                               "//srv/share /mnt/smb cifs rw 0 0\n"
                               "me@host:/ /home/me/remote fuse.sshfs rw 0 0\n"
                               "/dev/sr0 /media/cd\\040rom iso9660 ro 0 0\n"
                               "tmpfs /mnt/nfsx tmpfs rw 0 0\n";
    struct Case {
        std::string path;
        std::string type;
        bool refused;
    } cases[] = {
        {"/home/me/Documents", "ext4", false}, {"/mnt/nfs/a/b", "nfs4", true},
        {"/mnt/nfsx/a", "tmpfs", false},       {"/mnt/smb", "cifs", true},
        {"/home/me/remote/x", "fuse.sshfs", true}, {"/media/cd rom/x", "iso9660", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win::MountTypeOf(c.path, mounts), c.type) << c.path;
        EXPECT_EQ(win::IsNetworkOrOpticalType(win::MountTypeOf(c.path, mounts)), c.refused) << c.path;
    }
    EXPECT_TRUE(win::IsNetworkOrOpticalType("udf"));
    EXPECT_TRUE(win::IsNetworkOrOpticalType("smb3"));
}

// The GUI's message box and folder picker, scripted.
struct ScriptedGui : IDialogHost, IFolderPicker {
    void ShowProxyAuth() override {}
    int answer = IDYES;
    std::vector<std::u16string> messages;
    std::u16string pick;
    bool pickOk = true;
    std::u16string shownAt;

    int RunProxyAuth(CProxyAuthDlg&) override { return IDCANCEL; }
    bool PumpUntil(const std::function<bool()>&) override { return false; }
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        messages.push_back(box.GetText());
        return answer;
    }
    bool PickFolder(void*, const std::u16string&, const std::u16string& initial, std::u16string& chosen) override
    {
        shownAt = initial;
        chosen = pick;
        return pickOk;
    }
};

class AppFolders : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        m_env.Unset("XDG_DOCUMENTS_DIR");
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.com");
        SetDialogHost(&gui);
        SetFolderPicker(&gui);
        docs = m_home + "/Documents";
    }
    void TearDown() override
    {
        SetFolderPicker(nullptr);
        SetDialogHost(nullptr);
        GetSignedInUser()->SetJid(u"");
        HomeFixture::TearDown();
    }
    static std::string N(const std::u16string& s) { return win::Utf16ToUtf8(s); }
    static std::u16string W(const std::string& s) { return win::Utf8ToUtf16(s); }

    ScriptedGui gui;
    std::string docs;
};

TEST_F(AppFolders, DefaultsFormerDefaultsAndChosenBases)
{
    EXPECT_EQ(N(GetReceivedFilesFolder(false)), docs + "/My Velmo/alice/ReceivedFiles");
    EXPECT_FALSE(fs::exists(docs + "/My Velmo"));
    EXPECT_EQ(N(GetRecordedFilesFolder(true)), docs + "/My Velmo/alice/Recorded Files");
    EXPECT_TRUE(fs::is_directory(docs + "/My Velmo/alice/Recorded Files"));
    EXPECT_EQ(N(GetVideoMessagesDraftFolder()), docs + "/My Velmo/alice/Video Messages/Draft");
    EXPECT_TRUE(fs::is_directory(docs + "/My Velmo/alice/Video Messages/Draft"));
    EXPECT_EQ(N(GetCurrentUserFolder()), m_home + "/.local/share/Velmo Details/Users/alice");
    EXPECT_TRUE(fs::is_directory(m_home + "/.local/share/Velmo Details/Users/alice"));

    // A former default that exists is kept.
    fs::create_directories(docs + "/Velmo Received Files/alice/ReceivedFiles");
    fs::create_directories(docs + "/Velmo Video Messages/alice/Outbox");
    EXPECT_EQ(N(GetReceivedFilesFolder(true)), docs + "/Velmo Received Files/alice/ReceivedFiles");
    EXPECT_EQ(N(GetVideoMessagesOutboxFolder()), docs + "/Velmo Video Messages/alice/Outbox");

    // A chosen base wins; one that cannot be made any more is forgotten.
    ASSERT_TRUE(WriteFolderSetting(kFolderSettingFiles, W(m_dir + "/chosen")));
    EXPECT_EQ(N(GetReceivedFilesFolder(true)), m_dir + "/chosen/alice/ReceivedFiles");
    WriteFile(m_dir + "/blocker", "a file where a folder should be");
    ASSERT_TRUE(WriteFolderSetting(kFolderSettingFiles, W(m_dir + "/blocker")));
    EXPECT_EQ(N(GetReceivedFilesFolder(false)), m_dir + "/blocker/alice/ReceivedFiles");
    EXPECT_EQ(N(GetReceivedFilesFolder(true)), docs + "/Velmo Received Files/alice/ReceivedFiles");
    EXPECT_EQ(ReadFolderSetting(kFolderSettingFiles), u"");

    // The documents folder of the desktop's user-dirs file.
    WriteFile(m_home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(N(GetRecordedFilesFolder(false)), m_home + "/Dokumente/My Velmo/alice/Recorded Files");
}

TEST_F(AppFolders, MovingFilesAsksAndDeletesOnlyAfterEveryCopy)
{
    const std::string from = m_dir + "/old", to = m_dir + "/new";
    WriteFile(from + "/a.txt", "A");
    WriteFile(from + "/sub/b.txt", "B");
    const std::u16string question = u"Move?";

    gui.answer = IDNO;
    EXPECT_FALSE(MoveFolderContent(W(from), W(to), question, nullptr));
    EXPECT_EQ(gui.messages, std::vector<std::u16string>{question});
    EXPECT_TRUE(fs::exists(from + "/a.txt"));

    // A copy that fails (a file where the new folder should be) leaves every old file in place.
    gui.answer = IDYES;
    WriteFile(m_dir + "/blocked", "x");
    EXPECT_FALSE(MoveFolderContent(W(from), W(m_dir + "/blocked"), question, nullptr));
    EXPECT_EQ(ReadFile(from + "/a.txt"), "A");
    EXPECT_EQ(ReadFile(from + "/sub/b.txt"), "B");

    EXPECT_TRUE(MoveFolderContent(W(from), W(to), question, nullptr));
    EXPECT_EQ(ReadFile(to + "/a.txt"), "A");
    EXPECT_EQ(ReadFile(to + "/sub/b.txt"), "B");
    EXPECT_FALSE(FolderHasEntries(W(from)));

    // Nothing to move, or the same folder: no question.
    gui.messages.clear();
    EXPECT_FALSE(MoveFolderContent(W(from), W(to), question, nullptr));
    EXPECT_FALSE(MoveFolderContent(W(to), W(to), question, nullptr));
    EXPECT_TRUE(gui.messages.empty());
}

// Every regular file below a folder, by its path relative to it.
std::vector<std::string> FilesBelow(const std::string& root)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            out.push_back(fs::relative(it->path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(AppFolders, AMoveNeverCopiesItsOwnDestination)
{
    const std::string from = m_dir + "/old", inside = from + "/alice/ReceivedFiles";
    WriteFile(from + "/a.txt", "A");
    WriteFile(from + "/sub/b.txt", "B");
    WriteFile(from + "/c.txt", "C");
    gui.answer = IDYES;

    // The new folder inside the old one: each file arrives once and nothing nests.
    EXPECT_TRUE(MoveFolderContent(W(from), W(inside), u"Move?", nullptr));
    EXPECT_EQ(FilesBelow(from), (std::vector<std::string>{"alice/ReceivedFiles/a.txt", "alice/ReceivedFiles/c.txt",
                                                          "alice/ReceivedFiles/sub/b.txt"}));

    // The old folder inside the new one: nothing is asked, nothing copied, and the move counts as failed.
    gui.messages.clear();
    bool failed = false;
    EXPECT_FALSE(MoveFolderContent(W(inside), W(from), u"Move?", nullptr, &failed));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(gui.messages.empty());
    EXPECT_EQ(FilesBelow(from).size(), 3u);
}

TEST_F(AppFolders, AFailedMoveKeepsTheOldFolderSetting)
{
    for (const bool chosenBefore : {false, true}) {
        SCOPED_TRACE(chosenBefore);
        const std::string first = m_dir + "/first" + std::to_string(chosenBefore);
        if (chosenBefore) {
            ASSERT_TRUE(WriteFolderSetting(kFolderSettingRecorded, W(first)));
        }
        std::u16string edit = GetRecordedFilesFolder(true);
        const std::u16string old = edit;
        WriteFile(N(old) + "/call.flv", "kept");
        // A named pipe among the files: it cannot be copied.
        ASSERT_EQ(::mkfifo((N(old) + "/pipe").c_str(), 0600), 0);
        const std::string second = m_dir + "/second" + std::to_string(chosenBefore);
        gui.answer = IDYES;
        EXPECT_FALSE(ApplyFolderChange(kFolderRecordedCalls, edit, W(second), nullptr));
        EXPECT_EQ(N(ReadFolderSetting(kFolderSettingRecorded)), chosenBefore ? first : "");
        EXPECT_EQ(edit, old);
        EXPECT_EQ(GetRecordedFilesFolder(false), old);
        EXPECT_EQ(ReadFile(N(old) + "/call.flv"), "kept");
    }
}

TEST_F(AppFolders, APickedFolderWhoseFolderLiesInsideTheCurrentOneOrHoldsItIsRefused)
{
    const std::string base = m_dir + "/base", current = base + "/alice/ReceivedFiles";
    fs::create_directories(current + "/deeper");
    fs::create_directories(m_dir + "/real");
    fs::create_directory_symlink(base, m_dir + "/link");
    const std::string nested = current + "/alice/ReceivedFiles";
    struct Case {
        std::string stored; // the chosen base
        std::string edit;   // what the page shows as the picker opens
        std::string pick;
    } cases[] = {
        {base, current, current}, // the dialog accepted as it opens
        {base, current, current + "/deeper"},
        // The same folder reached through a symbolic link.
        {m_dir + "/link", m_dir + "/link/alice/ReceivedFiles", current},
        // A new folder chosen before, then the current one: the stored folder holds the files.
        {base, m_dir + "/real/alice/ReceivedFiles", current},
        // The current folder already nested one level: the picked folder's folder holds it.
        {current, nested, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick + " from " + c.edit);
        ASSERT_TRUE(WriteFolderSetting(kFolderSettingFiles, W(c.stored)));
        gui.messages.clear();
        gui.pick = W(c.pick);
        std::u16string edit = W(c.edit), chosen = u"unchanged";
        EXPECT_FALSE(BrowseForFolder(kFolderReceivedFiles, edit, chosen, nullptr));
        EXPECT_EQ(N(edit), c.edit);
        EXPECT_EQ(chosen, u"unchanged");
        EXPECT_EQ(gui.messages, std::vector<std::u16string>{W("You cannot change the folder to " + c.pick +
                                                              ".\nPlease choose a folder outside the current one.")});
    }
    // A folder beside the current one is taken.
    ASSERT_TRUE(WriteFolderSetting(kFolderSettingFiles, W(base)));
    gui.messages.clear();
    gui.pick = W(m_dir + "/real");
    std::u16string edit = W(current), chosen;
    EXPECT_TRUE(BrowseForFolder(kFolderReceivedFiles, edit, chosen, nullptr));
    EXPECT_EQ(N(edit), m_dir + "/real/alice/ReceivedFiles");
    EXPECT_TRUE(gui.messages.empty());
}

TEST_F(AppFolders, ChangingAndBrowsingTheReceivedFilesFolder)
{
    std::u16string edit = GetReceivedFilesFolder(true);
    WriteFile(N(edit) + "/movie.flv", "M");
    gui.answer = IDYES;
    ASSERT_TRUE(ApplyFolderChange(kFolderReceivedFiles, edit, W(m_dir + "/elsewhere"), nullptr));
    EXPECT_EQ(N(edit), m_dir + "/elsewhere/alice/ReceivedFiles");
    EXPECT_EQ(ReadFile(m_dir + "/elsewhere/alice/ReceivedFiles/movie.flv"), "M");
    ASSERT_EQ(gui.messages.size(), 1u);
    EXPECT_EQ(gui.messages[0], u"You have selected a new location for the received files. There are files in the "
                               u"previous folder.\n\nWould you like to move the files to the new location?");

    // The picker opens at the current folder; a writable pick changes it.
    std::u16string base;
    gui.pick = W(m_dir + "/picked");
    fs::create_directories(m_dir + "/picked");
    EXPECT_TRUE(BrowseForFolder(kFolderRecordedCalls, edit, base, nullptr));
    EXPECT_EQ(N(gui.shownAt), m_dir + "/elsewhere/alice/ReceivedFiles");
    EXPECT_EQ(N(edit), m_dir + "/picked/alice/Recorded Files");
    EXPECT_EQ(N(base), m_dir + "/picked");

    // The same folder again changes nothing; a folder that cannot take files is refused with a message.
    EXPECT_FALSE(BrowseForFolder(kFolderRecordedCalls, edit, base, nullptr));
    gui.messages.clear();
    gui.pick = u"/nonexistent/velmo";
    EXPECT_FALSE(BrowseForFolder(kFolderRecordedCalls, edit, base, nullptr));
    EXPECT_EQ(gui.messages,
              std::vector<std::u16string>{
                  u"You cannot change the folder to /nonexistent/velmo.\nMake sure it is a writable folder."});
    gui.pickOk = false;
    EXPECT_FALSE(BrowseForFolder(kFolderRecordedCalls, edit, base, nullptr));
    EXPECT_EQ(N(edit), m_dir + "/picked/alice/Recorded Files");
}

TEST_F(AppFolders, TheDesktopsDefaultProgramOpensAFile)
{
    // A program of the test's own, its desktop entry and the association (xdg-mime only names programs
    // it finds on PATH).
    WriteFile(m_bin + "/velmo-viewer", "#!/bin/sh\nexit 0\n");
    ::chmod((m_bin + "/velmo-viewer").c_str(), 0755);
    const char* path = std::getenv("PATH");
    m_env.Set("PATH", m_bin + ":" + (path ? path : "/usr/bin:/bin"));
    m_env.Set("XDG_DATA_DIRS", m_dir + "/nosystem");
    WriteFile(m_home + "/.local/share/applications/velmo-viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=velmo-viewer --open %f\n");
    WriteFile(m_home + "/.config/mimeapps.list", "[Default Applications]\ntext/plain=velmo-viewer.desktop\n");
    const std::string file = m_dir + "/it's a \"note\".txt";
    WriteFile(file, "plain text\n");
    std::u16string command;
    ASSERT_TRUE(GetOpenCommand(W(file), command, false));
    EXPECT_EQ(N(command), "velmo-viewer --open " + file);

    std::vector<std::u16string> args;
    ASSERT_TRUE(GetOpenCommandArgs(W(file), args));
    EXPECT_EQ(args, (std::vector<std::u16string>{u"velmo-viewer", u"--open", W(file)}));

    WriteFile(m_dir + "/picture.png", "\x89PNG\r\n\x1a\n");
    EXPECT_FALSE(GetOpenCommand(W(m_dir + "/picture.png"), command, false));
    EXPECT_FALSE(GetOpenCommandArgs(W(m_dir + "/picture.png"), args));

    // The file is one argument whatever it holds; quoting of the Exec line is honoured.
    const std::u16string odd = u"a b\"; rm -rf x; \"$(id)";
    struct Split {
        std::u16string exec;
        std::vector<std::u16string> args;
    } splits[] = {
        {u"viewer %f", {u"viewer", odd}},
        {u"\"/opt/my app/viewer\" --x %U", {u"/opt/my app/viewer", u"--x", odd}},
        {u"viewer --file=%f --icon %i 100%%", {u"viewer", u"--file=" + odd, u"--icon", u"100%"}},
        {u"viewer \"say \\\"hi\\\"\"", {u"viewer", u"say \"hi\"", odd}},
        {u"viewer", {u"viewer", odd}},
        {u"", {}},
    };
    for (const Split& c : splits)
        EXPECT_EQ(SplitOpenCommand(c.exec, odd), c.args) << N(c.exec);

    // The Windows codes of an association.
    struct Case {
        std::u16string exec;
        bool useBuffer;
        std::u16string expect;
    } cases[] = {
        {u"prog /dde %L", false, u"prog  F"}, {u"prog %l", false, u"prog F"},
        {u"prog %1", true, u"prog B"},        {u"prog %1", false, u"prog F"},
        {u"prog", false, u"prog \"F\""},      {u"ImageView_Fullscreen ", false, u"ImageView_Fullscreen F"},
        {u"prog %U --x %i 100%%", false, u"prog F --x  100%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FillOpenCommand(c.exec, u"F", u"B", c.useBuffer), c.expect) << N(c.exec);
}

TEST_F(AppFolders, PartnerLinkAndNoRedirections)
{
    const std::u16string version = GetAppVersionString();
    const size_t dot = version.rfind(u'.');
    const std::u16string ver = dot == std::u16string::npos ? version.substr(0, 5) : version.substr(0, dot);
    EXPECT_EQ(BuildPartnerLinkUrl(7),
              u"http://www.velmo.com/partner/?vc=-1&lang=" + i18n::MsgCatalog::GetLanguage() + u"&ver=" + ver +
                  u"&link=7");
    std::u16string out = u"x";
    EXPECT_FALSE(GetVirtualStorePath(u"/a/b", out));
    EXPECT_TRUE(out.empty());
    const char* before = std::getenv("PATH");
    AddAppPathToEnvironment(u"/usr/bin/velmo");
    EXPECT_STREQ(std::getenv("PATH"), before);
}

} // namespace
