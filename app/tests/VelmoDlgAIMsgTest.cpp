// Application messages that the main XMPP context receives, as the main window handles them: room
// invitations by the room's state, notices honoured only from the service's own accounts, hangout
// notices, and the contact lists users send each other.
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/RecordingModuleWindows.h"
#include "im/AIMsg.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "platform/win/Text.h"
#include "services/Dialogs.h"
#include "services/MainDlgEvents.h"
#include "testing/RunTool.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

namespace velmo_dlg_ai_msg_test {

namespace {

class ConnectedCtx : public RecordingVelmoCtx {
public:
    bool IsConnected() override { return connected; }
    bool connected = true;
};

// A pop-up that also keeps the object it was handed.
struct ObjectPopup : apptest::RecordingPopup {
    void SetObject(CAObject* o) override { object = o; }
    CObjPtr<CAObject> object;
};

struct RecordedBoxes : IDialogHost {
    void ShowProxyAuth() override {}
    int RunProxyAuth(CProxyAuthDlg&) override { return win::ui::IDCANCEL; }
    bool PumpUntil(const std::function<bool()>&) override { return true; }
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        boxes.push_back({box.GetKind(), box.GetCaption(), box.GetText()});
        return win::ui::IDOK;
    }
    struct Box {
        int kind;
        std::u16string caption, text;
    };
    std::vector<Box> boxes;
};

// The line of the application message a sent chat text carries (testing/aimsg_peer.py's form).
std::string Decoded(const std::u16string& body)
{
    return testsupport::RunTool({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/aimsg_peer.py",
                                 "chunks-read"},
                                win::Utf16ToUtf8(body) + "\n")
        .out;
}

std::string Hex(const std::u16string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char16_t c : text)
        for (int byte : {c & 0xFF, c >> 8}) {
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    return out;
}

class AIMsgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makePopup = [this](int, int, bool) {
            auto p = std::make_unique<ObjectPopup>();
            popups.push_back(p.get());
            return p;
        };
        SetDialogHost(&boxes);
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        ctx.SetJabberDomain(u"velmo.test");
        ASSERT_TRUE(host.Create());
        dlg = host.MainDlg();
        ASSERT_NE(dlg, nullptr);
        params = CGlobalParams::GetInstance();
        savedParlor = params->m_bParlorEnabled;
    }
    void TearDown() override
    {
        params->m_bParlorEnabled = savedParlor;
        if (dlg)
            dlg->DestroyWindow();
        QApplication::processEvents();
        SetDialogHost(nullptr);
        CurrentModuleFactories() = saved;
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
    }
    static ComPtr<CImplAIMsg> Text(WORD type, const std::u16string& text)
    {
        ComPtr<CImplAIMsg> m = CreateAIMsg(type);
        struct Setter : IAIMsgFieldVisitor {
            explicit Setter(const std::u16string& t) : text(t) {}
            void Byte(BYTE&) override {}
            void Word(WORD&) override {}
            void Dword(DWORD&) override {}
            void Text(std::u16string& value) override { value = text; }
            void Extension(WORD&, std::u16string&, std::u16string&, std::u16string&, BYTE&) override {}
            const std::u16string& text;
        } setter(text);
        m->VisitFields(setter);
        return m;
    }
    static ComPtr<CImplAIMsg> RoomInvitation(bool owner)
    {
        ComPtr<CImplAIMsg> m = CreateAIMsg(AIMSGID_VIDEO_CALL_QUERY_ROOM);
        auto q = AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY_ROOM>(m.Get());
        q->SetText1(u"Roomie");
        q->SetText2(u"roomie2@velmo.test");
        q->SetText3(u"center-1");
        q->SetText4(u"conf-1");
        q->SetText5(u"room-7");
        q->SetFlag(owner ? 1 : 0);
        return m;
    }

    apptest::ThreadCtxRelease release;
    ModuleFactories saved;
    std::vector<ObjectPopup*> popups;
    RecordedBoxes boxes;
    ConnectedCtx ctx;
    CMainDlgHost host{&ctx, nullptr};
    CVelmoDlg* dlg = nullptr;
    CGlobalParams* params = nullptr;
    int32_t savedParlor = 1;
};

} // namespace

// The pop-up of a room invitation follows the owner flag and the room: the owner's invitation to the
// room this client is in (12), to another room (13) or to the full room (14, answered with code 20);
// anyone's to the room this client is in with free places gives nothing, to another room 6 or 11 by
// the video-rooms flag. The room goes with the pop-up; a stored invitation is dropped.
TEST_F(AIMsgTest, ARoomInvitationsPopUpFollowsTheOwnerFlagAndTheRoom)
{
    const struct {
        bool owner, inRoom, full, parlor;
        int kind; // -1 none
    } rows[] = {{true, true, false, true, 12},  {true, true, true, true, 14},   {true, false, false, true, 13},
                {false, true, false, true, -1}, {false, true, true, true, 14},  {false, false, false, true, 6},
                {false, false, false, false, 11}};
    CVideoCallMgr& calls = dlg->CallMgr();
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.owner << row.inRoom << row.full << row.parlor);
        popups.clear();
        ctx.sent.clear();
        calls.m_bRoomCall = row.inRoom ? 1 : 0;
        calls.m_CenterServer = u"center-1";
        calls.m_ConfId = u"conf-1";
        calls.m_RoomId = u"room-7";
        dlg->m_dwMaxVideoUsers = row.full ? 1 : 10;
        params->m_bParlorEnabled = row.parlor ? 1 : 0;
        ctx.Receive(u"roomie@velmo.test", u"pc", RoomInvitation(row.owner).Get());
        if (row.kind < 0) {
            EXPECT_TRUE(popups.empty());
            EXPECT_TRUE(ctx.sent.empty());
            continue;
        }
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0]->kind, row.kind);
        auto* room = dynamic_cast<ROOMPARAM*>(popups[0]->object.Get());
        ASSERT_NE(room, nullptr);
        const bool answered = row.owner && row.kind == 14;
        ASSERT_EQ(ctx.sent.size(), answered ? 1u : 0u);
        if (answered) {
            EXPECT_EQ(ctx.sent[0].to, u"roomie@velmo.test");
            EXPECT_EQ(Decoded(ctx.sent[0].body), std::to_string(AIMSGID_VIDEO_CALL_ANSWER_ROOM) + " n:20\n");
        }
    }
    // The caller who is no contact is shown by the invitation's name.
    CObjPtr<CGUIUser> roomie = dlg->GetUserById(u"roomie@velmo.test", false);
    EXPECT_EQ(roomie->GetDisplayName(), u"Roomie");
    EXPECT_EQ(dlg->GetUserById(u"roomie2@velmo.test", false)->GetDisplayName(), u"Roomie");

    popups.clear();
    dlg->OnAIMsg(u"roomie@velmo.test", u"pc", RoomInvitation(true).Get(), true);
    EXPECT_TRUE(popups.empty());
    calls.m_bRoomCall = 0;
}

// Contact lists: from anyone a pop-up of kind 4 with the list, stored or not; from a service account
// at the service's domain the contact-list window, the sender shown as "System"; "iis07" of another
// domain is anyone.
TEST_F(AIMsgTest, AContactListFromTheServiceOpensItsWindowAndFromAnyoneElseAPopUp)
{
    const std::u16string list = u"<send_clist><user jid=\"carl@velmo.test\"/></send_clist>";
    for (const char16_t* from : {u"bob@velmo.test", u"iis07@elsewhere.example"}) {
        popups.clear();
        ctx.Receive(from, u"pc", Text(AIMSGID_SEND_CLIST, list).Get());
        ASSERT_EQ(popups.size(), 1u) << win::Utf16ToUtf8(from);
        EXPECT_EQ(popups[0]->kind, 4);
        EXPECT_EQ(popups[0]->text, list);
    }
    popups.clear();
    dlg->OnAIMsg(u"bob@velmo.test", u"pc", Text(AIMSGID_SEND_CLIST, list).Get(), true);
    EXPECT_EQ(popups.size(), 1u) << "a stored list too";

    popups.clear();
    ctx.Receive(u"IIS01@velmo.test", u"svc", Text(AIMSGID_SEND_CLIST, list).Get());
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(dlg->GetUserById(u"iis01@velmo.test", false)->GetDisplayName(), u"System");
}

// The notices that act on the call or the account: a system message from anyone is dropped, from the
// service shown in its box; the buddy message and the phone book only from the service; the password
// notice not on the client that changed it nor when stored.
TEST_F(AIMsgTest, AccountNoticesCountOnlyFromTheServiceAccounts)
{
    const auto system = [](const std::u16string& text) {
        ComPtr<CImplAIMsg> m = CreateAIMsg(AIMSGID_SYSTEM_MESSAGE);
        AIMsgAs<CImplAIMsg_SYSTEM_MESSAGE>(m.Get())->SetCode(1);
        AIMsgAs<CImplAIMsg_SYSTEM_MESSAGE>(m.Get())->SetMessage(text);
        return m;
    };
    ctx.Receive(u"mallory@velmo.test", u"pc", system(u"Your call has ended").Get());
    ctx.Receive(u"iis01@evil.example", u"pc", system(u"Your call has ended").Get());
    EXPECT_TRUE(boxes.boxes.empty());
    ctx.Receive(u"iis01@velmo.test", u"svc", system(u"Your call has ended").Get());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
    EXPECT_EQ(boxes.boxes[0].caption, u"Velmo video call");
    EXPECT_EQ(boxes.boxes[0].text, u"Your call has ended");
    EXPECT_FALSE(dlg->IsCallActive());

    ctx.Receive(u"mallory@velmo.test", u"pc", Text(AIMSGID_BUDDY_VIDEO_MESSAGE, u"vm-1").Get());
    EXPECT_TRUE(dlg->m_strPendingBuddyMsgId.empty());
    ctx.Receive(u"iis02@velmo.test", u"svc", Text(AIMSGID_BUDDY_VIDEO_MESSAGE, u"vm-2").Get());
    EXPECT_EQ(dlg->m_strPendingBuddyMsgId, u"vm-2");

    boxes.boxes.clear();
    dlg->m_bPasswordChangedHere = TRUE;
    dlg->OnAIMsg(u"alice@velmo.test", u"home", CreateAIMsg(AIMSGID_PARTNER_CHANGE_PASSWORD).Get(), false);
    dlg->m_bPasswordChangedHere = FALSE;
    dlg->OnAIMsg(u"alice@velmo.test", u"home", CreateAIMsg(AIMSGID_PARTNER_CHANGE_PASSWORD).Get(), true);
    EXPECT_TRUE(boxes.boxes.empty());
    dlg->OnAIMsg(u"alice@velmo.test", u"home", CreateAIMsg(AIMSGID_PARTNER_CHANGE_PASSWORD).Get(), false);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Velmo");
}

// A hangout notice opens its pop-up once per sender, and only for a web address.
TEST_F(AIMsgTest, AHangoutNoticeOpensOnePopUpPerSenderForAWebAddressOnly)
{
    for (const char16_t* address : {u"", u"javascript:alert(1)", u"file:///etc/passwd"})
        ctx.Receive(u"bob@velmo.test", u"pc", Text(AIMSGID_USER_ENTER_HANGOUT_MODE, address).Get());
    EXPECT_TRUE(popups.empty());
    ctx.Receive(u"bob@velmo.test", u"pc", Text(AIMSGID_USER_ENTER_HANGOUT_MODE, u"https://hangout.example/b").Get());
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]->kind, 5);
    EXPECT_EQ(popups[0]->text, u"https://hangout.example/b");
    ctx.Receive(u"bob@velmo.test", u"pc", Text(AIMSGID_USER_ENTER_HANGOUT_MODE, u"https://hangout.example/c").Get());
    EXPECT_EQ(popups.size(), 1u);
    ctx.Receive(u"carl@velmo.test", u"pc", Text(AIMSGID_USER_ENTER_HANGOUT_MODE, u"HTTP://hangout.example/c").Get());
    EXPECT_EQ(popups.size(), 2u);
}

// The "send_clist" document: one empty "user" with its "jid" per contact in list order (a typed id as
// it stands), no declaration; it goes to each recipient as the same type-23 message while the context
// is connected, nothing without recipients.
TEST_F(AIMsgTest, AContactListGoesToEachRecipientAsOneDocument)
{
    CObjPtr<CGUIUsers> contacts(new CGUIUsers);
    for (const char16_t* jid : {u"Ann@velmo.test", u"MOBILE:15550001", u"bob&co@velmo.test"}) {
        CObjPtr<CGUIUser> u = dlg->GetUserById(jid, false);
        contacts->SetAt(u->GetUserName(), u);
    }
    std::u16string expected = u"<send_clist>";
    for (size_t i = 0; i < contacts->GetCount(); ++i) {
        std::u16string jid = contacts->GetAt(i)->GetJid();
        for (size_t at = jid.find(u'&'); at != std::u16string::npos; at = jid.find(u'&', at + 1))
            jid.replace(at, 1, u"&amp;");
        expected += u"<user jid=\"" + jid + u"\"/>";
    }
    expected += u"</send_clist>";
    EXPECT_EQ(dlg->BuildSendContactListXml(contacts.Get()), expected);
    EXPECT_NE(expected.find(u"15550001\""), std::u16string::npos) << "the typed id as it stands";
    CObjPtr<CGUIUsers> none(new CGUIUsers);
    EXPECT_EQ(dlg->BuildSendContactListXml(none.Get()), u"<send_clist/>");

    CObjPtr<CGUIUsers> recipients(new CGUIUsers);
    for (const char16_t* jid : {u"dan@velmo.test", u"eve@velmo.test"}) {
        CObjPtr<CGUIUser> u = dlg->GetUserById(jid, false);
        recipients->SetAt(u->GetUserName(), u);
    }
    dlg->SendContactListToUsers(none.Get(), contacts.Get());
    EXPECT_TRUE(ctx.sent.empty());
    dlg->SendContactListToUsers(recipients.Get(), contacts.Get());
    ASSERT_EQ(ctx.sent.size(), 2u);
    for (const auto& sent : ctx.sent)
        EXPECT_EQ(Decoded(sent.body), std::to_string(AIMSGID_SEND_CLIST) + " t:" + Hex(expected) + "\n");
    EXPECT_EQ(ctx.sent[0].to, u"dan@velmo.test");
    EXPECT_EQ(ctx.sent[1].to, u"eve@velmo.test");

    ctx.sent.clear();
    ctx.connected = false;
    dlg->SendContactListToUsers(recipients.Get(), contacts.Get());
    EXPECT_TRUE(ctx.sent.empty());
    ctx.connected = true;
}

} // namespace velmo_dlg_ai_msg_test
