// Helpers the windows and managers share: where the signed-in user's files live and how the user may
// move them, the partner web link, account-name and e-mail checks, the UI language list, date and
// time texts, and the command that opens a file with its associated program. GUI thread.
#pragma once

#include "model/GUIUsers.h"
#include "platform/threads/MsgQueue.h"
#include "platform/win/WinTypes.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// ---- Folders ----------------------------------------------------------------------------------

// "Folders" settings: the user's chosen base folders.
inline constexpr const WCHAR* kFolderSettingFiles = u"Files";
inline constexpr const WCHAR* kFolderSettingRecorded = u"Vclr";
inline constexpr const WCHAR* kFolderSettingVideoMessages = u"Vmsg";

// Kinds of document folder.
enum FolderKind : int { kFolderReceivedFiles = 0, kFolderRecordedCalls = 1, kFolderVideoMessages = 2 };

// Subfolders of the video-message folder.
inline constexpr const WCHAR* kVmsgReceived = u"VODReceived";
inline constexpr const WCHAR* kVmsgDraft = u"Draft";
inline constexpr const WCHAR* kVmsgOutbox = u"Outbox";
inline constexpr const WCHAR* kVmsgSend = u"VODSend";

// "<user data>/Velmo Details/Users/<signed-in user>", made when missing.
std::u16string GetCurrentUserFolder();

// The document folder rule: `basePath` (else the setting `settingName`) / user / `sub`; a setting whose
// folder cannot be made is removed. Then, when `legacyBase` is given and the folder
// documents/`legacyBase`/user/`legacySub` exists, that one. Else documents/"My Velmo"/user/`sub`,
// made when `create`.
std::u16string GetFolder(bool create, std::u16string_view sub, std::u16string_view basePath, const WCHAR* settingName,
                         const WCHAR* legacyBase, std::u16string_view legacySub);

std::u16string GetReceivedFilesFolder(bool create);
std::u16string GetRecordedFilesFolder(bool create);
std::u16string GetVideoMessagesFolder(bool create, std::u16string_view sub = {});
// Below an explicit base folder; never made.
std::u16string GetReceivedFilesFolderIn(std::u16string_view base);
std::u16string GetRecordedFilesFolderIn(std::u16string_view base);
std::u16string GetVideoMessagesFolderIn(std::u16string_view base);
// The four video-message subfolders (made).
std::u16string GetVideoMessagesReceivedFolder();
std::u16string GetVideoMessagesDraftFolder();
std::u16string GetVideoMessagesOutboxFolder();
std::u16string GetVideoMessagesSendFolder();

std::u16string ReadFolderSetting(const WCHAR* name);
// An empty path removes the value.
bool WriteFolderSetting(const WCHAR* name, std::u16string_view path);

// True when the folder holds at least one entry.
bool FolderHasEntries(const std::u16string& path);

// When the paths differ and the old folder has entries, asks `question` (Yes/No, titled "Settings");
// on Yes copies everything to the new folder and, only when every copy succeeded, deletes the old
// entries. A new folder inside the old one stays where it is (the entry holding it is not moved); an
// old folder inside the new one is not moved at all. True when the files were moved; `failed`, when
// given, says whether the files stayed in the old folder because the move could not be done (not
// declined, not nothing to move).
bool MoveFolderContent(const std::u16string& oldPath, const std::u16string& newPath, const std::u16string& question,
                       HWND page, bool* failed = nullptr);

// Stores `newPath` as the base folder of `kind` and offers to move the files of the old folder to the
// new one. An empty `newPath` changes nothing. `editText` is the text the settings page shows. A move
// that fails puts the stored base back, so the setting names the folder that still holds the files;
// false then.
bool ApplyFolderChange(int kind, std::u16string& editText, const std::u16string& newPath, HWND page);

// Lets the user pick a base folder for `kind` starting at `editText`. A folder on a network or optical
// volume, one that cannot be written, or one whose folder for `kind` lies inside the current folder or
// holds it, is refused with a message. True, with `editText` showing the
// new folder and `outPath` the picked base, when the choice changes the folder.
bool BrowseForFolder(int kind, std::u16string& editText, std::u16string& outPath, HWND page);

// Windows 6.0's per-user redirection of protected folders: there is none here; always false.
bool GetVirtualStorePath(const std::u16string& path, std::u16string& out);

// ---- Ids and links ------------------------------------------------------------------------------

// The first network adapter's hardware address ("00 1A FF 00 00 01"); empty without an adapter.
std::u16string GetMacAddressText();
// "<portal>/partner/?vc=<campaign>&lang=<UI language>&ver=<version up to its last '.'>&link=<linkId>".
std::u16string BuildPartnerLinkUrl(int linkId);

// ---- Checks ---------------------------------------------------------------------------------------

// 0 valid; 2 shorter than 6; 4 ends with '.'; 3 a character above 0xFF, other than an ASCII letter,
// digit, '-', '.', '_', or any separator when `strict`; 1 a separator first when not `strict`.
int CheckUserIdSyntax(std::u16string_view text, bool strict);
bool IsValidEmailAddress(std::u16string_view text);

// The first contact (in the roster, a phone-book entry or a social-chat contact) of `list` with the
// number among its phones, compared without case, blanks, brackets, '-' and '.'; `kind` tells which
// phone matched: 0 home, 1 mobile, 2 office, 3 none. Null for no match and for an empty number.
CObjPtr<CGUIUser> FindUserByPhoneNumber(std::u16string_view number, int& kind, const UserMap& list);
CObjPtr<CGUIUser> FindUserByPhoneNumber(std::u16string_view number, int& kind);

// Ten pairs of menu-text message id and locale code, as one list of 20 texts.
const std::vector<std::u16string>& GetUiLanguageTable();

// The command that opens `file` with the desktop's default program, at most 260 characters, into
// `buffer`. False when no program is associated. The result is for display and for splitting into
// arguments; it is never handed to a shell.
bool GetOpenCommand(const std::u16string& file, std::u16string& buffer, bool useBufferFor1);
// The same command as an argument vector to start without a shell: the desktop entry's Exec line split
// by its quoting rules, with the file as one argument wherever a file code stands (or appended).
bool GetOpenCommandArgs(const std::u16string& file, std::vector<std::u16string>& args);
std::vector<std::u16string> SplitOpenCommand(std::u16string_view exec, const std::u16string& file);
// Fills the field codes of an association's command with `file` (see GetOpenCommand).
std::u16string FillOpenCommand(std::u16string command, const std::u16string& file, const std::u16string& buffer,
                               bool useBufferFor1);

// The per-program search path of the Windows registry's App Paths: Linux has none, so PATH stays as
// it is.
void AddAppPathToEnvironment(const std::u16string& programPath);

// ---- Dates and times ----------------------------------------------------------------------------

// The translated format "D M d , Y h : i A" filled from `time` (tm fields: tm_year since 1900, tm_mon
// 0-11, tm_wday 0 = Sunday); the date and the time on two lines.
std::u16string FormatDateTime(const std::tm& time, bool shortYear, bool dateOnly);
// "January 7, 2013" (the month translated).
std::u16string FormatLongDate(const std::tm& time);
// "02:05 min".
std::u16string FormatMinutesSeconds(int seconds, std::u16string_view suffix);
// Now, in 100 ns units since 1601-01-01 UTC.
ULONGLONG GetNowFileTime();
