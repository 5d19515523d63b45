// The blocked-users, video-call and Call Me link pages in the settings window over real stores and
// the real contact model: the blocked list follows the contacts' flags and change notifications and
// the main window's unblocking, the video call page's stored choices and privacy flags, and the Call
// Me link page's password rules and change tracking (its web save has tests of its own against the
// service's stand-in).
#include "model/GUIUsers.h"
#include "settings/PageBlockedUsers.h"
#include "settings/PageVideoCallLink.h"
#include "settings/PageVideoCallSettings.h"
#include "settings/tests/PageTestSupport.h"

using namespace settingstest;

namespace {

constexpr DWORD kBlocked = CBlockedUsersListCtrl::kBlocked;

class PrivacyPages : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        InitContactModel();
    }
    void TearDown() override
    {
        PageFixture::TearDown();
        for (auto& c : made)
            c->SetSubscriptionFlags(0);
        made.clear();
        GetUserDirectory().RemoveAll();
    }
    CObjPtr<CGUIUser> Contact(const std::u16string& jid, const std::u16string& name, DWORD flags)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->m_sRosterName = name;
        u->SetSubscriptionFlags(flags);
        made.push_back(u);
        return u;
    }
    // Opens the window signed in or out as the main window does, on page `id`.
    template <class P>
    P* OpenOn(int id, bool signedIn)
    {
        Open();
        if (!dlg)
            return nullptr;
        dlg->SetSignedIn(signedIn);
        dlg->SelectPage(id);
        return Page<P>(id);
    }
    std::vector<std::u16string> Rows(CBlockedUsersListCtrl& list)
    {
        std::vector<std::u16string> names;
        for (int row = 0; row < list.GetItemCount(); ++row)
            names.push_back(list.UserAt(row) ? list.UserAt(row)->GetGuiName() : u"(none)");
        return names;
    }
    std::vector<CObjPtr<CGUIUser>> made;
};

// The main window's side of "Unblock": each contact's blocked bit cleared and its change told.
struct UnblockingObserver : CObserver {
    std::vector<size_t> counts;
    void OnNotify(CEvtBase* event) override
    {
        if (auto* e = dynamic_cast<CEvSU_UnblockUsers*>(event)) {
            counts.push_back(e->m_pUsers ? e->m_pUsers->GetCount() : 0);
            for (const auto& [key, user] : e->m_pUsers->Entries()) {
                user->SetSubscriptionFlags(user->m_dwSubscription & ~kBlocked);
                user->NotifyChanged(USER_CHANGE_SUBS);
            }
        }
        CObserver::OnNotify(event);
    }
};

} // namespace

TEST_F(PrivacyPages, BlockedListFollowsFlagsAndNotificationsAndTheEmptyDrawingFollowsTheLastUnblock)
{
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", 3 | kBlocked);
    CObjPtr<CGUIUser> carol = Contact(u"carol@velmo.com", u"Carol", 3);
    CObjPtr<CGUIUser> dave = Contact(u"dave@velmo.com", u"Dave", 3 | kBlocked);
    auto* page = OpenOn<CPageBlockedUsers>(6, true);
    ASSERT_NE(page, nullptr);
    UnblockingObserver main;
    dlg->Attach(&main);
    dlg->OnBlockedUsersChanged();
    CBlockedUsersListCtrl& list = page->List();
    EXPECT_EQ(Rows(list), (std::vector<std::u16string>{u"Bob", u"Dave"}));
    EXPECT_TRUE(list.isVisible());
    EXPECT_FALSE(page->UnblockButton().isEnabled());

    // The checked count enables the button and disables it again.
    list.SetRowCheck(1, TRUE);
    EXPECT_TRUE(page->UnblockButton().isEnabled());
    list.SetRowCheck(1, FALSE);
    EXPECT_FALSE(page->UnblockButton().isEnabled());

    // A privacy-list reload that keeps Dave blocked: bulk clearing, then set again; row and check stay.
    list.SetRowCheck(1, TRUE);
    dave->SetSubscriptionFlags(3);
    dave->NotifyChanged(CBlockedUsersListCtrl::kBulkClear | USER_CHANGE_SUBS);
    dave->SetSubscriptionFlags(3 | kBlocked);
    dave->NotifyChanged(USER_CHANGE_SUBS);
    EXPECT_EQ(Rows(list), (std::vector<std::u16string>{u"Bob", u"Dave"}));
    // A newly blocked contact waits for the next reload; the reload keeps the check of Dave's row.
    carol->SetSubscriptionFlags(3 | kBlocked);
    carol->NotifyChanged(USER_CHANGE_SUBS);
    EXPECT_EQ(list.GetItemCount(), 2);
    dlg->OnBlockedUsersChanged();
    EXPECT_EQ(Rows(list), (std::vector<std::u16string>{u"Bob", u"Dave", u"Carol"}));
    EXPECT_TRUE(list.GetCheck(1));
    // Unblocked elsewhere: the row leaves by itself.
    bob->SetSubscriptionFlags(3);
    bob->NotifyChanged(USER_CHANGE_SUBS);
    EXPECT_EQ(Rows(list), (std::vector<std::u16string>{u"Dave", u"Carol"}));

    // The reload disabled the button; the next check enables it again. Unblock the checked Dave,
    // then the rest: the rows leave at once, then the list hides.
    EXPECT_FALSE(page->UnblockButton().isEnabled());
    list.SetRowCheck(0, FALSE);
    list.SetRowCheck(0, TRUE);
    Click(page->UnblockButton());
    EXPECT_EQ(main.counts, std::vector<size_t>{1});
    EXPECT_EQ(Rows(list), (std::vector<std::u16string>{u"Carol"}));
    list.SetRowCheck(0, TRUE);
    Click(page->UnblockButton());
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_FALSE(list.isVisible());
    EXPECT_FALSE(page->UnblockButton().isEnabled());
    EXPECT_EQ(carol->GetObserverCount(), 0u) << "the list lets go of the contacts it no longer shows";

    // The empty drawing: the list's outline and the text below the icon.
    const QImage picture = page->grab().toImage();
    const QRect r = list.geometry();
    EXPECT_EQ(Rgb(picture, r.left() + r.width() / 2, r.top()), 0x9CAAB9u);
    bool text = false;
    for (int y = r.top() + 116; y < r.top() + 132; ++y)
        for (int x = r.left() + 10; x < r.right() - 10; ++x)
            text = text || qGray(picture.pixel(x, y)) < 160;
    EXPECT_TRUE(text) << "\"No blocked users were found.\"";
    dlg->Detach(&main);
}

TEST_F(PrivacyPages, SigningOutEmptiesTheBlockedListAndLetsTheContactsGo)
{
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.com", u"Bob", 3 | kBlocked);
    auto* page = OpenOn<CPageBlockedUsers>(6, true);
    ASSERT_NE(page, nullptr);
    dlg->OnBlockedUsersChanged();
    ASSERT_EQ(page->List().GetItemCount(), 1);
    EXPECT_EQ(bob->GetObserverCount(), 1u);
    dlg->SetSignedIn(false);
    EXPECT_EQ(page->List().GetItemCount(), 0);
    EXPECT_FALSE(page->List().isVisible());
    EXPECT_EQ(bob->GetObserverCount(), 0u);
    // Closing with rows shown lets them go too.
    dlg->SetSignedIn(true);
    dlg->OnBlockedUsersChanged();
    EXPECT_EQ(bob->GetObserverCount(), 1u);
    Close();
    EXPECT_EQ(bob->GetObserverCount(), 0u);
}

// The after-call choice and the frame rate as stored: what is checked and selected, and what a save
// for another reason writes back.
TEST_F(PrivacyPages, VideoCallPageShowsAndKeepsTheStoredChoices)
{
    struct Case {
        int32_t afterCall, frameRate;
        int checked; // the after-call button checked, -1 none
        int shownRate;
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 2, 1, 2}, Case{2, 3, 2, 3}, Case{3, 1, 3, 1}, Case{-1, 5, -1, 1},
                          Case{7, -1, -1, 1}}) {
        SCOPED_TRACE(std::to_string(c.afterCall) + " " + std::to_string(c.frameRate));
        auto general = StoredGroup<CSettingsReg::CGeneral>();
        general.VMAfterVCNew = c.afterCall;
        general.VCFrameRate = c.frameRate;
        ASSERT_TRUE(general.Save());
        auto* page = OpenOn<CPageVideoCallSettings>(7, false);
        ASSERT_NE(page, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Checked(page->Button(CPageVideoCallSettings::IDC_AFTER_NOTHING + i)), i == c.checked) << i;
        CComboBoxExt& box = page->FrameRateBox();
        ASSERT_EQ(box.GetCount(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(box.GetItemData(i), i);
        EXPECT_EQ(box.GetCurSel(), c.shownRate);
        page->UpdateModifiedFlag();
        EXPECT_FALSE(page->IsModified()) << "a rate outside the list shows 1 fps and is not a change";
        // Another rate: saved; the after-call choice stays as stored when none is shown.
        box.SetCurSel((c.shownRate + 1) % 4);
        Save();
        EXPECT_FALSE(dlg);
        EXPECT_EQ(StoredGroup<CSettingsReg::CGeneral>().VCFrameRate, (c.shownRate + 1) % 4);
        EXPECT_EQ(StoredGroup<CSettingsReg::CGeneral>().VMAfterVCNew, c.afterCall);
        EXPECT_TRUE(TakeEvents().empty()) << "no privacy event signed out";
    }
}

TEST_F(PrivacyPages, VideoCallPageSendsChangedPrivacyFlagsOnlyWhenSignedInAndReceived)
{
    auto* page = OpenOn<CPageVideoCallSettings>(7, true);
    ASSERT_NE(page, nullptr);
    using P = CPageVideoCallSettings;
    // Before the flags arrive the privacy part is off and counts for nothing.
    EXPECT_FALSE(page->Button(P::IDC_ACCEPT_ANYONE).isEnabled());
    dlg->ForwardToVideoCallPage(false, true);
    EXPECT_TRUE(page->Button(P::IDC_ACCEPT_ANYONE).isEnabled());
    EXPECT_TRUE(Checked(page->Button(P::IDC_ACCEPT_ANYONE)));
    EXPECT_FALSE(Checked(page->Button(P::IDC_ACCEPT_CONTACTS)));
    EXPECT_FALSE(Checked(page->Button(P::IDC_SHOW_VIDEO)));
    // The box toggled twice: not modified.
    Click(page->Button(P::IDC_SHOW_VIDEO));
    Click(page->Button(P::IDC_SHOW_VIDEO));
    page->UpdateModifiedFlag();
    EXPECT_FALSE(page->IsModified());
    // "My contacts only": the second byte false, the first the box.
    Click(page->Button(P::IDC_SHOW_VIDEO));
    Click(page->Button(P::IDC_ACCEPT_CONTACTS));
    EXPECT_FALSE(Checked(page->Button(P::IDC_ACCEPT_ANYONE)));
    TakeEvents();
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_EQ(SettingEvents(), std::vector<WORD>{EvtId::CEvSU_SetPrivacyFlags});
    EXPECT_EQ(SettingPayloads(), std::vector<std::string>{"10"});

    // Only the frame rate: saved, no event.
    page = OpenOn<CPageVideoCallSettings>(7, true);
    dlg->ForwardToVideoCallPage(true, false);
    EXPECT_TRUE(Checked(page->Button(P::IDC_ACCEPT_CONTACTS)));
    page->FrameRateBox().SetCurSel(3);
    TakeEvents();
    Save();
    EXPECT_TRUE(SettingEvents().empty());
    EXPECT_EQ(StoredGroup<CSettingsReg::CGeneral>().VCFrameRate, 3);

    // Signed out after the flags came: the part is off again and never sent.
    page = OpenOn<CPageVideoCallSettings>(7, true);
    dlg->ForwardToVideoCallPage(true, true);
    Click(page->Button(P::IDC_ACCEPT_CONTACTS));
    dlg->SetSignedIn(false);
    EXPECT_FALSE(page->Button(P::IDC_ACCEPT_CONTACTS).isEnabled());
    EXPECT_FALSE(Checked(page->Button(P::IDC_ACCEPT_CONTACTS)));
    Click(page->Button(P::IDC_AFTER_CHAT));
    TakeEvents();
    Save();
    EXPECT_TRUE(SettingEvents().empty());
    EXPECT_EQ(StoredGroup<CSettingsReg::CGeneral>().VMAfterVCNew, 2);
}

// The password rules on leaving the page: the first failure's message, and the focus in the edit.
TEST_F(PrivacyPages, CallMeLinkPasswordRules)
{
    observer.callMeEnabled = true;
    observer.callMePassword = u"code";
    auto* page = OpenOn<CPageVideoCallLink>(9, true);
    ASSERT_NE(page, nullptr);
    using P = CPageVideoCallLink;
    EXPECT_TRUE(Checked(page->Button(P::IDC_PASSWORD)));
    EXPECT_TRUE(page->PasswordEdit().isEnabled());
    EXPECT_EQ(page->PasswordEdit().GetWindowText(), u"code");
    EXPECT_TRUE(Checked(page->Button(P::IDC_ENABLE)));
    EXPECT_TRUE(page->ButtonLink().isVisible());
    const std::string length = "The password must include between 4-8 letters/numbers.";
    const std::string latin = "You can only use Latin letters for your new password.";
    struct Case {
        std::u16string password;
        std::string error; // empty: accepted
    };
    for (const Case& c : {Case{u"abc", length}, Case{u"abcdefghi", length}, Case{u"abcd", ""}, Case{u"ab12cd34", ""},
                          Case{u"a b.", ""}, Case{u"ab\u0434c", latin}, Case{u"\u00e9t\u00e9!", ""},
                          Case{u"\u0434", length}}) {
        SCOPED_TRACE(Text(c.password));
        page->PasswordEdit().SetWindowText(c.password);
        page->Button(P::IDC_ENABLE).setFocus();
        EXPECT_EQ(page->CanLeavePage(), c.error.empty());
        if (!c.error.empty()) {
            EXPECT_EQ(Text(page->GetErrorText()), c.error);
            QWidget* focus = page->focusWidget();
            EXPECT_TRUE(focus == &page->PasswordEdit() || page->PasswordEdit().isAncestorOf(focus));
        }
        Drain();
    }
    // "No password" lets any text through.
    page->PasswordEdit().SetWindowText(u"x");
    Click(page->Button(P::IDC_NO_PASSWORD));
    EXPECT_FALSE(page->PasswordEdit().isEnabled());
    EXPECT_TRUE(page->CanLeavePage());
}

TEST_F(PrivacyPages, CallMeLinkTracksChangesAndSignedOutSavesNothing)
{
    observer.callMeEnabled = false;
    observer.callMePassword = u"code";
    auto* page = OpenOn<CPageVideoCallLink>(9, true);
    ASSERT_NE(page, nullptr);
    using P = CPageVideoCallLink;
    EXPECT_TRUE(Checked(page->Button(P::IDC_DISABLE)));
    const auto modified = [&] {
        page->UpdateModifiedFlag();
        return page->IsModified();
    };
    EXPECT_FALSE(modified());
    Click(page->Button(P::IDC_NO_PASSWORD));
    EXPECT_TRUE(modified());
    Click(page->Button(P::IDC_PASSWORD));
    EXPECT_FALSE(modified()) << "back to the loaded password";
    page->PasswordEdit().SetWindowText(u"Code");
    EXPECT_TRUE(modified()) << "compared exactly";
    page->PasswordEdit().SetWindowText(u"code");
    Click(page->Button(P::IDC_ENABLE));
    EXPECT_TRUE(modified());

    // Signed out: everything empty and off, nothing modified, a save sends nothing.
    dlg->SetSignedIn(false);
    for (UINT id : {P::IDC_NO_PASSWORD, P::IDC_PASSWORD, P::IDC_ENABLE, P::IDC_DISABLE}) {
        EXPECT_FALSE(Checked(page->Button(id))) << id;
        EXPECT_FALSE(page->Button(id).isEnabled()) << id;
    }
    EXPECT_EQ(page->PasswordEdit().GetWindowText(), u"");
    EXPECT_FALSE(page->ButtonLink().isVisible());
    EXPECT_FALSE(modified());
    page->PageSaveChanges();
    EXPECT_EQ(dlg->m_nPendingSaves, 0);

    // Signed in again without a password: "No password", the edit empty and off.
    observer.callMePassword.clear();
    dlg->SetSignedIn(true);
    EXPECT_TRUE(Checked(page->Button(P::IDC_NO_PASSWORD)));
    EXPECT_FALSE(page->PasswordEdit().isEnabled());
    EXPECT_FALSE(modified());
}
