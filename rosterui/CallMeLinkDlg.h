// The share-link page of the add-contacts picker: the user's call-me link (a web address through
// which people without the client start a video call with the user) in a read-only field, with three
// ways to pass it on: copy it, send it by e-mail or publish it on Facebook. In broadcast mode it shows
// the link of a call's live broadcast instead, with copying as the only action. While the link is
// disabled every action shows where the setting that enables it is. GUI thread only, except
// RecordLinkState.
#pragma once

#include "guiutils/EditMsg.h"
#include "guiutils/GuiNotifier.h"
#include "model/BitmapCore.h"
#include "platform/ui/Window.h"
#include "rosterui/DialerPages.h"

#include <string>

class CCallMeLinkDlg : public win::ui::Dialog, public CGuiNotifier, public IPickerLinkPage {
public:
    static constexpr UINT IDC_LINK = 16215;
    static constexpr UINT kLinkBoxPicture = 16208, kEMailIcon = 16209, kFacebookIcon = 16210;
    // The usage statistic of the link's enabled state, and the publish dialog's values: its
    // call-me-link mode, the entry point it reports and its finished state.
    static constexpr DWORD kStatisticLinkEnabled = 142;
    static constexpr int kPublishMode = 1, kPublishEntryPoint = 30, kPublishFinished = 3;
    static constexpr int kEMailMode = 2;
    static constexpr COLORREF kText = 0xF2F2F2, kHover = 0xECA43A, kField = 0x333333;

    // The link and its enabled state read from the main window (call-me mode).
    CCallMeLinkDlg();
    ~CCallMeLinkDlg() override;

    // IPickerLinkPage. SetMode before Create: non-zero the broadcast link `text`, always enabled;
    // zero the user's own link read again from the main window (`text` is ignored).
    void SetMode(int broadcast, const std::u16string& text) override;
    // A new link with its enabled flag (non-zero enabled), shown at once.
    void SetLink(const std::u16string& text, int flag) override;
    BOOL Create(win::ui::Window* parent) override;
    win::ui::Window* GetWindow() override { return this; }

    // Records the enabled state as its usage statistic: at once on the application's thread, posted to
    // it from any other thread.
    static void RecordLinkState(int enabled);

    bool IsBroadcast() const { return m_bBroadcast != 0; }
    bool IsLinkEnabled() const { return m_bEnabled != 0; }
    const std::u16string& GetLink() const { return m_strLink; }
    CEditMsg& GetLinkEdit() { return m_edtLink; }
    // The hot areas of the three actions, in client coordinates.
    RECT GetCopyRect() const { return m_rcCopy; }
    RECT GetEMailRect() const { return m_rcEMail; }
    RECT GetFacebookRect() const { return m_rcFacebook; }

    void UpdateLayout();
    void ShowLinkDisabled();

    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonDown(UINT flags, POINT pt);

private:
    void ReadOwnLink();
    void ShowLinkInEdit();
    bool WantsHand(POINT pt) const;
    void OnFacebook();
    void OnEMail();
    void OnCopy();

    int m_bBroadcast = 0;
    int m_bEnabled = 0;
    std::u16string m_strLink;
    RECT m_rcCopy{}, m_rcEMail{}, m_rcFacebook{};
    bool m_bHand = false;
    BitmapCore m_linkBox, m_emailIcon, m_facebookIcon;
    CEditMsg m_edtLink;
};

// Registers the panel as the add-contacts picker's share-link page.
void RegisterCallMeLinkPage();
