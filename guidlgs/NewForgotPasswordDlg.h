// The "Forgot your Velmo login details?" dialog (module 28), run modally over the main window: the user
// types a Velmo ID or the account's e-mail address, the text is checked here, and the service is asked
// (RecoverPassword, sent without the account's identity) to mail the password. The outcome shows under
// the edit; an accepted request leaves only "OK". GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/EditMsg.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>

class CNewForgotPasswordDlg : public CVelmoBaseDlg, public CGuiNotifier, public SOAPUtils::CEvents {
public:
    static constexpr UINT IDD = 7057;
    static constexpr int kModule = 28;
    static constexpr UINT IDC_FP_EDIT = 7058, IDC_FP_SEND = 7059;
    static constexpr UINT kButtonStrip = 17027, kBackPicture = 7060, kLogoPicture = 149, kEditFrame = 7061,
                          kErrorIcon = 17029;
    static constexpr int kBodyWidth = 521, kBodyHeight = 314, kTextLimit = 50;
    // The local error codes.
    static constexpr int kNoError = -1, kBadEmail = 0, kNotFound = 2, kTooShort = 4, kEmpty = 6;
    static constexpr const char16_t* kHelpArticle = u"link/portal/3908/4244/Article/376/Forgot-your-Velmo-ID-or-Password";

    explicit CNewForgotPasswordDlg(win::ui::Window* parent);
    ~CNewForgotPasswordDlg() override;

    void SendRequest();
    // Whether the typed text may be sent; shows the error otherwise.
    bool ValidateInput(const std::u16string& text);
    void ShowError(int code);

    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnLangChanged() override;

    int GetErrorCode() const { return m_nErrorCode; }
    const std::u16string& GetErrorText() const { return m_strError; }
    bool IsErrorShown() const { return m_bErrorShown; }
    bool IsDone() const { return m_bDone; }
    bool IsEmail() const { return m_bIsEmail; }
    RECT SupportLinkRect() const { return m_rcSupport; }
    RECT HelpLinkRect() const { return m_rcHelp; }
    CEditMsg& Edit() { return m_edit; }
    CBtnEx& SendButton() { return m_btnSend; }
    // The support site's home page and its article on forgotten passwords.
    static std::u16string SupportAddress(bool article);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter is ignored.
    void OnOK() override {}
    void OnEditChange();
    LRESULT OnDestroyMsg(WPARAM, LPARAM);

private:
    void ApplyTexts();
    RECT BodyRect(int left, int top, int right, int bottom) const;
    void RepaintError();

    std::u16string m_strTyped;
    std::u16string m_strError;
    bool m_bIsEmail = false;
    bool m_bDone = false;
    bool m_bErrorShown = false;
    int m_nErrorCode = kNoError;
    RECT m_rcError{};   // body coordinates
    RECT m_rcSupport{}; // client coordinates; empty without the link
    RECT m_rcHelp{};    // client coordinates
    NetUsage m_usage;
    CEditMsg m_edit;
    CBtnEx m_btnSend;
    BitmapCore m_back, m_logo, m_frame, m_errorIcon;
};
