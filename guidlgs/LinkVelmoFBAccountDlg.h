// The link of a social-network (Facebook) sign-in to an existing Velmo account: the user types the
// account's ID or e-mail address and its password, both are checked here, and the service is asked
// (MapByFaceboook) to tie the social-network identity the sign-in page reported to that account. A
// confirmed link ends the dialog with IDOK, after which the main window signs out so that the user
// signs in again with the linked account. Modal; GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/EditMsg.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <map>
#include <string>

class CLinkVelmoFBAccountDlg : public CVelmoBaseDlg, public SOAPUtils::CEvents {
public:
    static constexpr UINT IDD = 7073;
    static constexpr UINT IDC_ID_EDIT = 7074, IDC_PASSWORD_EDIT = 7075, IDC_LINK = 7076;
    static constexpr UINT kBackPicture = 7053, kLogoPicture = 17026, kFieldsTop = 7068,
                          kFieldPattern = 7069, kFieldsBottom = 7070, kFieldEdge = 7071, kErrorIcon = 17029;
    static constexpr int kBodyWidth = 371, kBodyHeight = 396;
    static constexpr int kIdLimit = 30, kPasswordLimit = 25;
    // The field indices of the field errors.
    static constexpr int kFieldId = 0, kFieldPassword = 1;

    explicit CLinkVelmoFBAccountDlg(win::ui::Window* parent);
    ~CLinkVelmoFBAccountDlg() override;

    // Link: the checks, then the request (see the class comment).
    void OnBtnLink();
    // Texts and layout again.
    virtual void Refresh();

    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

    bool HasFieldError(int field) const { return m_bFieldError[field]; }
    std::u16string FieldError(int field) const;
    const std::u16string& GeneralError() const { return m_strError; }
    bool IsWaiting() const { return m_bWaiting; }
    CEditMsg& IdEdit() { return m_editId; }
    CEditMsg& PasswordEdit() { return m_editPassword; }
    CAnimBtn& LinkButton() { return m_btnLink; }
    // Client coordinates.
    RECT CancelLinkRect() const { return m_rcCancel; }
    // Body coordinates.
    RECT ErrorRect() const { return m_rcError; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter acts only through a focused button (the Link button at start).
    void OnOK() override {}
    void OnCancel() override;

private:
    void SetupButton();
    void SetupEdits();
    void UpdateTexts();
    void LayoutControls();
    void OnIdChanged();
    void OnPasswordChanged();
    void ClearErrors();
    bool CheckPassword();
    void SetPasswordError(const std::u16string& text);
    void SendLink();
    // Draws one field box from (x, y); the y below its edge.
    int DrawField(HDC dc, int index, int x, int y, bool error);
    RECT ClientRect(int left, int top, int right, int bottom) const;

    CEditMsg m_editId, m_editPassword;
    CAnimBtn m_btnLink;
    std::map<int, std::u16string> m_fieldErrors;
    bool m_bFieldError[2] = {false, false};
    std::u16string m_strError;
    bool m_bWaiting = false;
    bool m_bCancelHot = false;
    RECT m_rcCancel{}; // client coordinates
    RECT m_rcError{};  // body coordinates
    BitmapCore m_back, m_logo, m_fieldsTop, m_fieldPattern, m_fieldsBottom, m_fieldEdge, m_errorIcon;
    NetUsage m_usage;
};
