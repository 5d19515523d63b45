// The common part of the settings pages that show one of the signed-in user's data folders (received
// files, video messages, recorded calls): the read-only folder edit, the "open folder" and "Change
// folder" links with their two pictures, the "Storage location" heading with its label, and the
// folder's life on the page: loaded, picked in the folder dialog (its base remembered), applied on
// save by the model's folder operations. The folder belongs to the signed-in user, so this part is
// usable and counts as changed only while the user is signed in. GUI thread only.
#pragma once

#include "guiutils/StaticEx.h"
#include "model/AppHelpers.h"
#include "model/BitmapCore.h"
#include "platform/ui/Edit.h"
#include "settings/SettingsPageBase.h"

class CDataFolderPage : public CSettingsPageBase {
    DECLARE_MESSAGE_MAP()
public:
    // The pictures beside the two links: an open folder, a folder with green arrows.
    static constexpr UINT kOpenFolderImage = 8461, kChangeFolderImage = 8462;

    // What makes one folder page differ from another: its controls' ids, its folder kind, its texts,
    // and whether a folder that cannot be made is logged when the user opens it.
    struct FolderPart {
        UINT editId, openLinkId, changeLinkId;
        FolderKind kind;
        const char16_t* openLinkText; // message id of the "open folder" link
        const char16_t* label;        // message id of the text under the heading
        bool logOpenFailure;
    };

    CDataFolderPage(UINT templateId, CSettingsDlg* owner, int pageId, std::u16string title, UINT iconId,
                    const FolderPart& part);

    void OnSignedIn() override;
    void OnSignedOut() override;

    win::ui::Edit& FolderEdit() { return m_editFolder; }
    CLinkCtrlEx& OpenFolderLink() { return m_lnkOpen; }
    CLinkCtrlEx& ChangeFolderLink() { return m_lnkChange; }

protected:
    // The settings window's sign-in state (false without a window).
    bool SignedIn() const;
    // The edit shows another folder than the one loaded (exact comparison).
    bool IsFolderChanged() const;
    // Signed in with a changed folder: what the busy questions and the save look at.
    bool FolderChangePending() const { return SignedIn() && IsFolderChanged(); }
    // The folder part's steps, for the pages' own overrides.
    void CreateFolderControls();
    void SetFolderTexts();
    void LayoutFolderControls();
    void DrawFolderPart(HDC dc);
    // Reads the kind's folder (without making it) into the edit and remembers it.
    void LoadFolder();
    // Stores the picked base and offers to move the old folder's files.
    void ApplyFolder();

private:
    void ShowFolder(const std::u16string& folder);
    LRESULT OnNotifyMsg(WPARAM, LPARAM lParam);
    // Makes the edit's folder with its parents, then opens it with the desktop's file manager.
    void OnLinkOpenFolderClicked();
    // The folder dialog; a picked folder that changes the kind's folder goes into the edit.
    void OnLinkChangeFolderClicked();

    const FolderPart m_part;
    win::ui::Edit m_editFolder;
    CLinkCtrlEx m_lnkOpen;
    CLinkCtrlEx m_lnkChange;
    BitmapCore m_OpenImage;
    BitmapCore m_ChangeImage;
    std::u16string m_strLoadedFolder;
    std::u16string m_strChosenBase;
};
