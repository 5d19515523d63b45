// The removal of the link between the signed-in Velmo account and its social-network (Facebook)
// account: one button asks the service (UnlinkFacebookFromVelmo); a confirmation ends the dialog with
// IDOK, after which the main window forgets the social-network sign-in and signs out. A network failure
// and a refusal are told apart; a refusal offers the support site. Modal; GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>

class CUnlinkFBAccountDlg : public CVelmoBaseDlg, public SOAPUtils::CEvents {
public:
    static constexpr UINT IDD = 7077;
    static constexpr UINT IDC_UNLINK = 7078;
    static constexpr UINT kBackPicture = 7053, kLogoPicture = 17026, kErrorIcon = 17029;
    static constexpr int kBodyWidth = 371, kBodyHeight = 270;

    explicit CUnlinkFBAccountDlg(win::ui::Window* parent);
    ~CUnlinkFBAccountDlg() override;

    void OnBtnUnlink();
    // Texts again.
    virtual void Refresh();

    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

    bool HasError() const { return m_bError; }
    const std::u16string& ErrorText() const { return m_strError; }
    bool IsWaiting() const { return m_bWaiting; }
    CAnimBtn& UnlinkButton() { return m_btnUnlink; }
    // Client coordinates; the support link's is empty unless it is shown.
    RECT CancelLinkRect() const { return m_rcCancel; }
    RECT SupportLinkRect() const { return m_rcSupport; }
    // Where the explanation starts (body y): lower when it fits on one line.
    int ExplanationTop() const;
    // The support site's address (a setting with its default).
    static std::u16string SupportAddress();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter acts only through a focused button.
    void OnOK() override {}
    void OnCancel() override;

private:
    void UpdateTexts();
    void LayoutControls();
    bool ExplanationFitsOneLine() const;
    RECT ClientRect(int left, int top, int right, int bottom) const;
    RECT ButtonRect() const; // body coordinates

    CAnimBtn m_btnUnlink;
    bool m_bError = false;
    bool m_bWaiting = false;
    std::u16string m_strError;
    RECT m_rcCancel{};  // client coordinates
    RECT m_rcSupport{}; // client coordinates; empty without the link
    bool m_bCancelHot = false, m_bSupportHot = false;
    BitmapCore m_back, m_logo, m_errorIcon;
    NetUsage m_usage;
};
