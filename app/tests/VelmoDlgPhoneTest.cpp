// A contact's telephone numbers in the main window: the phone-call menu read item by item for the
// contact's extra and card numbers, the one number editor, the offer after an unanswered call, and
// the Outlook import, call-me link copy and buddy switch commands.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"

#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "services/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

namespace velmo_dlg_phone_test {

namespace {

using namespace win::ui;
using Lines = std::vector<std::string>;

// One line per item: "id text", a submenu as "> text" with its items indented.
void Describe(HMENU menu, const std::string& indent, Lines& out)
{
    for (const MenuItem& item : menu->items) {
        out.push_back(indent + (item.popup ? "> " : std::to_string(item.id) + " ") + win::Utf16ToUtf8(item.text));
        if (item.popup)
            Describe(item.popup, indent + "  ", out);
    }
}

struct RecordedBoxes : IDialogHost {
    void ShowProxyAuth() override {}
    int RunProxyAuth(CProxyAuthDlg&) override { return ::IDCANCEL; }
    bool PumpUntil(const std::function<bool()>&) override { return true; }
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        shown.push_back(win::Utf16ToUtf8(box.GetCaption() + u": " + box.GetText()));
        return ::IDOK;
    }
    std::vector<std::string> shown;
};

// A modal dialog made by a factory: it records its runs and ends, and may run something while it is
// "open".
struct RecordedModal : CModuleModalDlg {
    explicit RecordedModal(std::vector<std::string>& log, std::string name, std::function<void()> whileOpen)
        : m_log(log), m_name(std::move(name)), m_whileOpen(std::move(whileOpen))
    {
    }
    int DoModal() override
    {
        m_log.push_back(m_name + " runs");
        if (m_whileOpen)
            m_whileOpen();
        m_log.push_back(m_name + " ends");
        return ::IDOK;
    }
    void EndDialog(int result) override { m_log.push_back(m_name + " ended " + std::to_string(result)); }
    std::vector<std::string>& m_log;
    std::string m_name;
    std::function<void()> m_whileOpen;
};

class PhoneNumbersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.Create());
        dlg = host.MainDlg();
        saved = CurrentModuleFactories();
        SetDialogHost(&boxes);
    }
    void TearDown() override
    {
        SetDialogHost(nullptr);
        CurrentModuleFactories() = saved;
        GetUserDirectory().RemoveAll();
    }
    CObjPtr<CGUIUser> Contact(const char16_t* jid)
    {
        int created = 0;
        return GetOrCreateUser(jid, created, true);
    }
    static void AddExtra(CGUIUser& user, int kind, const char16_t* number)
    {
        CObjPtr<CGUIUser::CUserExtraData> e(new CGUIUser::CUserExtraData);
        e->m_nType = kind;
        e->m_sNumber = number;
        user.m_ExtraData.Add(e);
    }
    // The contact menu's shape: a first item, the phone-call submenu with its placeholder, the
    // other-numbers submenu with its placeholder and the closing item, then a further item.
    Lines Fill(CGUIUser& user, bool withAccelerator = false)
    {
        const std::vector<MenuTemplateItem> resource = {
            {MF_STRING, 122, u"Start video call", {}},
            {MF_POPUP, 0, u"phone", {{MF_STRING, 838, u"placeholder", {}},
                                     {MF_POPUP, 0, u"others", {{MF_STRING, 839, u"placeholder", {}}}},
                                     {MF_STRING, 844, u"Edit phone numbers", {}}}},
            {MF_STRING, 123, u"Start chat", {}}};
        HMENU menu = LoadMenuFromTable(resource);
        dlg->FillPhoneCallMenu(&user, menu, nullptr, withAccelerator);
        Lines lines;
        Describe(menu, "", lines);
        DestroyMenu(menu);
        return lines;
    }

    apptest::UserFolders folders{"vphone"};
    CMainDlgHost host{nullptr, nullptr};
    CVelmoDlg* dlg = nullptr;
    ModuleFactories saved;
    RecordedBoxes boxes;
    std::vector<std::string> log;
};

} // namespace

// The number menu by the contact's numbers: card numbers alone come first, home first; one extra
// number moves them under "Other numbers"; the last entry of a kind wins; a card not loaded yet
// offers nothing; the closing item adds a first number only for a contact without extra-data
// entries, even one with card numbers.
TEST_F(PhoneNumbersTest, TheNumberMenuFollowsTheContactsNumbers)
{
    struct Case {
        const char* what;
        bool cardLoaded;
        std::vector<std::pair<int, const char16_t*>> extra;
        Lines expected;
    };
    const Case cases[] = {
        {"card numbers only", true, {},
         {"840 +4930111", "839 +4930333", "2360 Add phone number"}},
        {"one extra number", true, {{PHONE_HOME, u"+4940222"}},
         {"841 +4940222", "> Other numbers", "  840 +4930111", "  839 +4930333", "844 Edit phone numbers"}},
        {"extra numbers by kind, the last of a kind winning", false,
         {{PHONE_OFFICE, u"+33100"}, {PHONE_MOBILE, u"+33600"}, {PHONE_MOBILE, u"+33700"}, {PHONE_HOME, u""}},
         {"843 +33700", "842 +33100", "844 Edit phone numbers"}},
        {"a card not loaded", false, {}, {"2360 Add phone number"}},
        {"only an e-mail entry", true, {{PHONE_OTHER, u"ann@velmo.test"}},
         {"840 +4930111", "839 +4930333", "844 Edit phone numbers"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.test");
        ann->m_ExtraData.Clear();
        ann->m_sHomePhone = u"+4930111";
        ann->m_sOfficePhone = u"+4930333";
        ann->m_nRevision = c.cardLoaded ? 3 : -1;
        for (const auto& [kind, number] : c.extra)
            AddExtra(*ann, kind, number);
        Lines expected = {"122 Start video call", "> Start phone call"};
        for (const std::string& line : c.expected)
            expected.push_back("  " + line);
        expected.push_back("123 Start chat");
        EXPECT_EQ(Fill(*ann), expected);
    }
    // A mobile card number beside an extra one, and the title with its accelerator mark.
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    bob->m_sMobilePhone = u"+1212555";
    bob->m_nRevision = 1;
    AddExtra(*bob, PHONE_OFFICE, u"+1313555");
    EXPECT_EQ(Fill(*bob, true), (Lines{"122 Start video call", "> Start &phone call", "  842 +1313555",
                                       "  > Other numbers", "    838 +1212555", "  844 Edit phone numbers",
                                       "123 Start chat"}));
}

// One editor at a time: an editor asked for while one is open ends the open one first. Command 844
// edits the first target user's numbers and does nothing without one.
TEST_F(PhoneNumbersTest, OneNumberEditorAtATime)
{
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.test");
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    int made = 0;
    CurrentModuleFactories().makeEditPhoneItem = [&](CGUIUser* contact, HWND) {
        const std::string name = win::Utf16ToUtf8(contact->GetUserName());
        std::function<void()> nested;
        if (++made == 1)
            nested = [&] { dlg->EditPhoneContact(bob.Get()); };
        return std::make_unique<RecordedModal>(log, name, nested);
    };
    dlg->EditPhoneContact(ann.Get());
    EXPECT_EQ(log, (std::vector<std::string>{"ann runs", "ann ended 2", "bob runs", "bob ends", "ann ends"}));
    EXPECT_EQ(dlg->m_pPhoneItemEditor, nullptr);

    log.clear();
    dlg->SetTargetUsers(27, nullptr);
    dlg->SendMessage(WM_COMMAND, 844, 0);
    EXPECT_TRUE(log.empty());
    CObjPtr<CGUIUsers> targets(new CGUIUsers);
    targets->SetAt(u"bob", bob);
    dlg->SetTargetUsers(27, targets.Get());
    dlg->SendMessage(WM_COMMAND, 844, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"bob runs", "bob ends"}));
}

// After an unanswered call the numbers are offered when the contact has any: card numbers count only
// once its card is loaded, extra numbers of the three phone kinds always, an e-mail entry never.
TEST_F(PhoneNumbersTest, TheUnansweredCallOfferCountsOfferableNumbers)
{
    CurrentModuleFactories().makeNoResponse = [&](CGUIUser* contact, HWND, int) {
        return std::make_unique<RecordedModal>(log, win::Utf16ToUtf8(contact->GetUserName()), nullptr);
    };
    const auto offered = [&](CGUIUser& user) {
        log.clear();
        user.AddRefObj();
        dlg->SendMessage(kMainDlgMsgPhoneCallContact, reinterpret_cast<WPARAM>(&user), 0);
        return !log.empty();
    };
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.test");
    ann->m_sMobilePhone = u"+4917000";
    EXPECT_FALSE(offered(*ann)) << "card not loaded";
    AddExtra(*ann, PHONE_OTHER, u"ann@velmo.test");
    EXPECT_FALSE(offered(*ann)) << "an e-mail entry";
    ann->m_nRevision = 0;
    EXPECT_TRUE(offered(*ann)) << "card loaded";
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    AddExtra(*bob, PHONE_HOME, u"+4930999");
    EXPECT_TRUE(offered(*bob)) << "an extra number";
}

// Copying the call-me link while it is disabled explains why and leaves the clipboard alone; enabled,
// the link is on the clipboard. Importing without Outlook says that it is needed. 2109 flips the
// user's buddy switch.
TEST_F(PhoneNumbersTest, SmallCommandsOfTheMainWindow)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardText(u"before");
    CloseClipboard();
    dlg->LoginPane()->m_strCallMeLink = u"https://velmo.test/c/ann";
    dlg->LoginPane()->m_strCallMeEnable = u"0";
    dlg->SendMessage(WM_COMMAND, 9422, 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], "Call Me link: Your Call Me link is currently disabled.\nGo to 'Settings', click the "
                              "'Video calls' tab, click 'Call Me link' and select the 'Enable calls' option.");
    EXPECT_EQ(GetClipboardText(), u"before");
    dlg->LoginPane()->m_strCallMeEnable = u"1";
    dlg->SendMessage(WM_COMMAND, 9422, 0);
    EXPECT_EQ(GetClipboardText(), u"https://velmo.test/c/ann");
    EXPECT_EQ(boxes.shown.size(), 1u);

    dlg->m_bOutlookInstalled = FALSE;
    dlg->SendMessage(WM_COMMAND, 836, 0);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1], "Velmo: In order to import Microsoft Outlook phone contacts, the application needs to "
                              "be installed on your computer.");

    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_bUserShowsBuddy = 1;
    dlg->SendMessage(WM_COMMAND, 2109, 0);
    EXPECT_EQ(params->m_bUserShowsBuddy, 0);
    dlg->SendMessage(WM_COMMAND, 2109, 0);
    EXPECT_EQ(params->m_bUserShowsBuddy, 1);
}

} // namespace velmo_dlg_phone_test
