// The e-mail invitation page of the add-friends hub: a child dialog in which the user types one or
// more addresses, may edit the ready-made invitation and choose the language of the e-mail, and sends
// one invitations request for every distinct address. Every address is checked first; an empty or
// invalid one brings the friend finder's message box and nothing is sent. The page shows "sending"
// with a spinner while the service answers, then "sent" with a "Done" button that brings it back
// empty. GUI thread only.
#pragma once

#include "guiutils/AnimGifCntrl.h"
#include "guiutils/BtnEx.h"
#include "guiutils/ComboBoxCtrl.h"
#include "guiutils/EditMsg.h"
#include "model/BitmapCore.h"
#include "platform/ui/Window.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>
#include <vector>

// The addresses of the field: cut at ",", " " and ";" (a run of them is one cut), each piece trimmed
// of white space. An empty field gives one empty piece; a cut at either end gives an empty piece there.
std::vector<std::u16string> SplitInviteAddresses(const std::u16string& field);
// The addresses to send to: each kept at the place of its last occurrence (compared exactly).
std::vector<std::u16string> DistinctInviteAddresses(const std::vector<std::u16string>& addresses);
// An address the invitation accepts.
bool IsValidInviteAddress(const std::u16string& address);

class CInviteFriendsDlg : public win::ui::Dialog {
public:
    static constexpr UINT IDD = 14029;
    static constexpr UINT IDC_INVITE_ADDRESSES = 14507, IDC_INVITE_TEXT = 14508, IDC_INVITE_SEND = 14509,
                          IDC_INVITE_DONE = 14510, IDC_INVITE_SPINNER = 14515, IDC_INVITE_LANGUAGE = 14516;
    static constexpr UINT kButtonStrip = 14030, kSpinnerGif = 14007, kLanguageBox = 14052, kLanguageArrow = 14053,
                          kFrameTop = 14031, kFrameMiddle = 14032, kFrameBottom = 14033, kTitleIcon = 14034;
    static constexpr UINT kTextLimit = 500;
    static constexpr DWORD kStatInvite = 79;
    static constexpr int32_t kInviteFromEmail = 2;
    static constexpr int kEditLeft = 11, kAddressTop = 90, kTextTop = 210, kEditWidth = 358, kAddressHeight = 22,
                         kTextHeight = 142;
    static constexpr COLORREF kBack = RGB(245, 245, 245), kBand = RGB(226, 226, 226), kTitle = RGB(69, 69, 70),
                              kNote = RGB(26, 26, 26), kEditText = RGB(99, 99, 97), kNotice = RGB(248, 124, 35);
    enum State : DWORD { STATE_INPUT = 0, STATE_SENDING = 1, STATE_SENT = 2 };

    // The request's answer: whatever it is, the page shows "sent".
    class CSendInvite : public SOAPUtils::CEvents {
    public:
        explicit CSendInvite(CInviteFriendsDlg& owner) : m_owner(owner) {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    private:
        CInviteFriendsDlg& m_owner;
    };

    explicit CInviteFriendsDlg(win::ui::Window* parent);
    ~CInviteFriendsDlg() override;

    // The page filled anew, in the input state, the focus on "Send".
    void Reset();
    void OnBtnSend();
    // The locale code of the chosen language; empty when none is chosen.
    std::u16string GetSelectedLanguage() const;

    DWORD GetState() const { return m_nState; }
    CEditMsg& GetAddressEdit() { return m_editAddresses; }
    CEditMsg& GetTextEdit() { return m_editText; }
    CBtnEx& GetSendBtn() { return m_btnSend; }
    CBtnEx& GetDoneBtn() { return m_btnDone; }
    CComboBoxCtrl& GetLanguageBox() { return m_cmbLanguage; }
    CAnimGifCntrl& GetSpinner() { return m_Spinner; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    // Enter and Escape close no page.
    void OnOK() override {}
    void OnCancel() override {}

private:
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnSize(UINT kind, int cx, int cy);
    void OnBtnDone() { Reset(); }
    void SetupControls();
    void FillLanguages();
    void Layout();
    void Fill();
    void ShowState(DWORD state);
    void ShowBox(const std::u16string& message);
    void DrawFrame(HDC dc, const QRect& edit);

    CEditMsg m_editAddresses;
    CEditMsg m_editText;
    CBtnEx m_btnSend;
    CBtnEx m_btnDone;
    CAnimGifCntrl m_Spinner;
    CComboBoxCtrl m_cmbLanguage;
    BitmapCore m_picTitle, m_picFrameTop, m_picFrameMiddle, m_picFrameBottom;
    DWORD m_nState = STATE_INPUT;
    CSendInvite m_SendInvite{*this};
    NetUsage m_SendInviteUsage;
};
