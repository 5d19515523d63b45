// The invitation of one person found by the friend finder: a small modal window that shows the person
// and a ready-made invitation text the user may edit, and on "Send" invites the person by the channel
// of its source (a social-network chat message, a post through the service's Twitter gateway, or the
// service's e-mail invitation), reports the invitation to the service, counts it and sends its usage
// metric. IDOK once the report was answered; IDCANCEL when the user cancelled or the channel failed.
// GUI thread only; the Twitter post runs on the shared web worker and answers through a GUI task.
#pragma once

#include "AddInviteDlgs/AddFriendsUser.h"
#include "guiutils/BtnEx.h"
#include "guiutils/EditMsg.h"
#include "guiutils/VelmoRoundBaseDlg.h"
#include "model/BitmapCore.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>

class CInviteFromTreeDlg : public CAddFriendsBaseDlg {
public:
    static constexpr UINT IDD = 14040;
    static constexpr UINT IDC_INVITE_SEND = 14514, IDC_INVITE_MESSAGE = 14508;
    static constexpr int kWidth = 610, kHeight = 379;
    static constexpr UINT kFrameTop = 14041, kFrameMiddle = 14042, kFrameBottom = 14043, kSendStrip = 14030,
                          kDefaultPicture = 17011;
    static constexpr size_t kTwitterMaxChars = 140;
    static constexpr UINT kMessageLimit = 500;
    // The message box's place and size in the body, and the top of the button bar.
    static constexpr int kMessageLeft = 39, kMessageTop = 137, kMessageWidth = 522, kMessageHeight = 116,
                         kButtonBarTop = 282;
    static constexpr COLORREF kBar = RGB(26, 28, 27), kTitle = RGB(50, 50, 50), kShownId = RGB(157, 154, 154),
                              kMessageText = RGB(99, 99, 97), kMessageBack = RGB(226, 226, 226);
    // The usage statistic the e-mail channel counts for every invitation.
    static constexpr DWORD kStatMailInvite = 79;

    // How a source's people are invited.
    enum class Channel { None, SocialChat, TwitterPost, Mail };
    // What the person's source selects.
    struct SourceRow {
        UINT logo;              // 32 x 32 PNG; 0: none
        int textIndex;          // the invitation text's kind; -1: the box is left alone
        Channel channel;
        const char16_t* reportType; // InviteReport's "type"
        DWORD statistic;        // the source's own statistic (0: none) and its value
        DWORD statisticValue;
        bool showsId;           // the shown id is drawn below the name
    };
    // The row of a source; a value outside the sources reads as one that invites nobody.
    static const SourceRow& Source(AddFriendsSource source);

    // The e-mail invitation's reply: an answer goes on to the report, a failure cancels.
    class CSendInvite : public SOAPUtils::CEvents {
    public:
        explicit CSendInvite(CInviteFromTreeDlg& owner) : m_owner(owner) {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    private:
        CInviteFromTreeDlg& m_owner;
    };
    // The report's reply: good or bad, the dialog ends with IDOK.
    class CInviteReport : public SOAPUtils::CEvents {
    public:
        explicit CInviteReport(CInviteFromTreeDlg& owner) : m_owner(owner) {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    private:
        CInviteFromTreeDlg& m_owner;
    };

    CInviteFromTreeDlg(win::ui::Window* parent, CAddFriendsUser* user);
    ~CInviteFromTreeDlg() override;

    // "Send": the channel of the person's source.
    void OnBtnSend();
    void SendMailInvite();
    void SendTwitterInvite();
    void SendFacebookInvite();
    void SendInviteReport();
    // The Twitter gateway's answer (0: no answer), back on the GUI thread.
    void OnTwitterPosted(DWORD status);

    void InitControls() override;
    void ArrangeControls() override;
    void UpdateTexts() override;
    void OnDraw(HDC dc) override;

    CAddFriendsUser* GetUser() const { return m_pUser.Get(); }
    CBtnEx& GetSendBtn() { return m_btnSend; }
    CEditMsg& GetMessageEdit() { return m_editMsg; }
    // A channel or the report is under way.
    bool IsSending() const { return m_bSending; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    // Enter in the message box starts a new line; it sends nothing.
    void OnOK() override {}

private:
    LRESULT OnCreate(WPARAM, LPARAM);
    void SendMetric();
    void Finish(int result);

    CObjPtr<CAddFriendsUser> m_pUser;
    CBtnEx m_btnSend;
    CEditMsg m_editMsg;
    BitmapCore m_picFrameTop, m_picFrameMiddle, m_picFrameBottom, m_picLogo, m_picDefault;
    bool m_bSending = false;
    CSendInvite m_SendInvite{*this};
    NetUsage m_SendInviteUsage;
    CInviteReport m_InviteReport{*this};
    NetUsage m_InviteReportUsage;
    NetUsage m_TwitterUsage;
};
