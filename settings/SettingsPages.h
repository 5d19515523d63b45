// The fifteen settings pages as the settings window knows them: their table (id, dialog template,
// title icon, title and tree text), the five tree groups, the makers that build each page class, and
// the faces of the two pages that the window drives beyond the page base. A page class registers its
// maker here; a page without a maker (or whose maker makes nothing) is skipped by the window.
#pragma once

#include "platform/win/WinTypes.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class CSettingsDlg;
class CSettingsPageBase;

struct SettingsPageInfo {
    int id;
    UINT templateId;
    UINT iconId;
    const char16_t* title;    // message id of the page's title
    const char16_t* treeText; // message id of the page's tree item
};

struct SettingsGroupInfo {
    int id;
    UINT iconId;
    const char16_t* text;
    int firstPage, lastPage;
};

inline constexpr int kSettingsPageCount = 15;
inline constexpr int kSettingsGroupCount = 5;

// The pages in tree order (= id order).
const std::array<SettingsPageInfo, kSettingsPageCount>& SettingsPageTable();
// The groups in tree order, each with its pages.
const std::array<SettingsGroupInfo, kSettingsGroupCount>& SettingsGroupTable();

// Makes the page of `info` for its window (not yet created); null when it cannot be made.
using SettingsPageMaker = std::function<std::unique_ptr<CSettingsPageBase>(CSettingsDlg& owner,
                                                                            const SettingsPageInfo& info,
                                                                            const std::u16string& title)>;
// The makers by page id. The program's page classes fill their rows; a test replaces them and puts
// the program's back when it ends (DefaultSettingsPageMakers).
std::array<SettingsPageMaker, kSettingsPageCount>& SettingsPageMakers();
std::array<SettingsPageMaker, kSettingsPageCount> DefaultSettingsPageMakers();

// Page 6, the blocked contacts: fills its list anew from the contacts' blocked flags.
class ISettingsBlockedUsersPage {
public:
    virtual void ReloadBlockedUsers() = 0;

protected:
    ~ISettingsBlockedUsersPage() = default;
};

// Page 7, the video call settings: the privacy flags as the main window or the service has them.
class ISettingsVideoCallPage {
public:
    virtual void SetPrivacyFlags(bool showVideoAuto, bool acceptAnyCalls) = 0;

protected:
    ~ISettingsVideoCallPage() = default;
};
