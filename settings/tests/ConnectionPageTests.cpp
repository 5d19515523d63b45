// The connection page in the settings window over real stores (the registry file and Config.ini): what
// it shows of the "Conn" and "Video" groups, the entries it refuses and where it puts the focus, what
// Save writes (and that it leaves every value it does not show as it was), the proxy fields following
// the proxy type, the proxy password kept enciphered on disk, and hardware acceleration as the main
// window permits it.
#include "runtime/SettingsReg.h"
#include "settings/PageConnection.h"
#include "settings/tests/PageTestSupport.h"
#include "testing/RunTool.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace settingstest;
namespace fs = std::filesystem;

namespace {

std::u16string Wide(const char* s) { return std::u16string(s, s + std::strlen(s)); }

using Conn = CSettingsReg::CConn;

class ConnectionPage : public PageFixture, public ::testing::WithParamInterface<Store> {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        UseStore(GetParam());
        observer.hardware = 1;
    }
    CPageConnection* OpenPage()
    {
        Open();
        if (!dlg)
            return nullptr;
        dlg->SelectPage(13);
        return Page<CPageConnection>(13);
    }
    // A "Conn" group with a value in every field the page does not show, and the given proxy.
    static void StoreConn(int32_t port, int32_t type, const std::u16string& server, WORD proxyPort,
                          const std::u16string& user = {}, const std::u16string& password = {})
    {
        auto conn = StoredGroup<Conn>();
        conn.Port = port;
        conn.PortEx = 4711;
        conn.Port443AltInc = 0;
        conn.ProxyType = type;
        conn.Proxy.Host = server;
        conn.Proxy.Port = proxyPort;
        conn.ProxyUser = user;
        conn.ProxyPassword = password;
        conn.ProxyRealm = u"office";
        conn.WebApi.Host = u"api.example.org";
        conn.WebStats.Host = u"stats.example.org";
        conn.WebPortal.Host = u"portal.example.org";
        conn.WebPortal.Port = 8080;
        conn.WebGraph.Host = u"graph.example.org";
        ASSERT_TRUE(conn.Save());
    }
    static void StoreHardware(int32_t on)
    {
        auto video = StoredGroup<CSettingsReg::CVideo>();
        video.UseHardwareAcceleration = on;
        ASSERT_TRUE(video.Save());
    }
    static Conn StoredConn() { return StoredGroup<Conn>(); }
    // Every file of the test's home and program folders, as bytes: the stores whatever their form.
    std::string AllStoredBytes() const
    {
        std::string all;
        for (const auto& root : {Home(), ProgramFolder()})
            for (const auto& entry : fs::recursive_directory_iterator(root))
                if (entry.is_regular_file()) {
                    std::ifstream in(entry.path(), std::ios::binary);
                    std::stringstream s;
                    s << in.rdbuf();
                    all += s.str();
                }
        return all;
    }
    // Types into an edit as the user does (its own filter and limit apply).
    static void Type(CEditEx& edit, const QString& text)
    {
        edit.SetWindowText({});
        QTest::keyClicks(edit.Editor(), text);
    }
    void ChooseProxyType(CPageConnection& page, int type)
    {
        page.ProxyTypeBox().SetCurSel(type);
        page.SendMessage(WM_COMMAND, MAKEWPARAM(CPageConnection::IDC_PROXY_TYPE, win::ui::CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(&page.ProxyTypeBox()));
    }
};

} // namespace

TEST_P(ConnectionPage, ShowsTheStoredValuesAndFollowsTheProxyType)
{
    StoreConn(0, Conn::kProxyUseAuth, u"socks.example.org", 1080, u"ann", u"s3cret");
    StoreHardware(1);
    CPageConnection* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Text(page->PortEdit().GetWindowText()), "37674") << "a stored port of 0";
    EXPECT_NE(page->Port443Box().GetCheck(), BST_CHECKED);
    EXPECT_TRUE(page->HardwareBox().isEnabled());
    EXPECT_EQ(page->HardwareBox().GetCheck(), BST_CHECKED);
    ASSERT_EQ(page->ProxyTypeBox().GetCount(), 4);
    EXPECT_EQ(Text(page->ProxyTypeBox().GetLBText(2)), "SOCKS version 5 proxy");
    EXPECT_EQ(page->ProxyTypeBox().GetCurSel(), 2);
    EXPECT_EQ(Text(page->ServerEdit().GetWindowText()), "socks.example.org");
    EXPECT_EQ(Text(page->ProxyPortEdit().GetWindowText()), "1080");
    EXPECT_EQ(Text(page->UserEdit().GetWindowText()), "ann");
    EXPECT_EQ(Text(page->PasswordEdit().GetWindowText()), "s3cret");
    auto* shown = qobject_cast<QLineEdit*>(page->PasswordEdit().Editor());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->echoMode(), QLineEdit::Password) << "the password is never shown";
    page->UpdateModifiedFlag();
    EXPECT_FALSE(page->IsModified());

    // To SOCKS 4: user and password empty and disabled, server and port stay.
    ChooseProxyType(*page, Conn::kProxyUse);
    EXPECT_EQ(page->CurrentProxyType(), Conn::kProxyUse);
    EXPECT_FALSE(page->UserEdit().isEnabled());
    EXPECT_FALSE(page->PasswordEdit().isEnabled());
    EXPECT_TRUE(page->PasswordEdit().GetWindowText().empty());
    EXPECT_TRUE(page->ServerEdit().isEnabled());
    EXPECT_EQ(Text(page->ServerEdit().GetWindowText()), "socks.example.org");
    // To Direct and back: only loading refills, so everything stays empty.
    ChooseProxyType(*page, Conn::kProxyNone);
    EXPECT_FALSE(page->ServerEdit().isEnabled());
    ChooseProxyType(*page, Conn::kProxyUseAuth);
    for (CEditEx* edit : {&page->ServerEdit(), static_cast<CEditEx*>(&page->ProxyPortEdit()), &page->UserEdit(),
                          &page->PasswordEdit()}) {
        EXPECT_TRUE(edit->isEnabled());
        EXPECT_TRUE(edit->GetWindowText().empty());
    }
    // The language's texts again keep the chosen type and what was typed.
    page->ServerEdit().SetWindowText(u"typed.example.org");
    page->SetTexts();
    EXPECT_EQ(page->ProxyTypeBox().GetCurSel(), Conn::kProxyUseAuth);
    EXPECT_EQ(page->CurrentProxyType(), Conn::kProxyUseAuth);
    EXPECT_EQ(Text(page->ServerEdit().GetWindowText()), "typed.example.org");
}

TEST_P(ConnectionPage, RefusesBadEntriesInOrderWithTheFocusOnTheField)
{
    StoreConn(37674, Conn::kProxyDetect, {}, 0);
    struct Case {
        const char* name;
        int type;
        const char* port;
        const char* server;
        const char* proxyPort;
        const char* user;
        const char* password;
        const char* message;
        UINT focus;
    };
    for (const Case& c : {
             Case{"empty port", 0, "", "", "", "", "", "Please enter a valid port number.", CPageConnection::IDC_PORT},
             Case{"port 0", 3, "0", "", "", "", "", "Please enter a valid port number.", CPageConnection::IDC_PORT},
             Case{"port 00", 0, "00", "", "", "", "", "Please enter a valid port number.", CPageConnection::IDC_PORT},
             Case{"port past 16 bits", 0, "70000", "", "", "", "", "Please enter a valid port number.",
                  CPageConnection::IDC_PORT},
             Case{"a letter inside the port", 0, "8a0", "", "", "", "", "Please enter a valid port number.",
                  CPageConnection::IDC_PORT},
             Case{"a blank after the port", 3, "80 ", "", "", "", "", "Please enter a valid port number.",
                  CPageConnection::IDC_PORT},
             Case{"a letter inside the proxy port", 1, "80", "h", "10a80", "", "", "Please enter a proxy port.",
                  CPageConnection::IDC_PROXY_PORT},
             Case{"SOCKS 5 all empty", 2, "80", "", "", "", "", "Please enter a proxy user.", CPageConnection::IDC_PROXY_USER},
             Case{"SOCKS 5 no password", 2, "80", "", "", "u", "", "Please enter a proxy password.",
                  CPageConnection::IDC_PROXY_PASSWORD},
             Case{"a blank is a user", 2, "80", "", "", " ", "p", "Please enter a proxy server.",
                  CPageConnection::IDC_PROXY_SERVER},
             Case{"SOCKS 4 no server", 1, "80", "", "1080", "", "", "Please enter a proxy server.",
                  CPageConnection::IDC_PROXY_SERVER},
             Case{"SOCKS 4 proxy port 0", 1, "80", "h", "0", "", "", "Please enter a proxy port.",
                  CPageConnection::IDC_PROXY_PORT},
             Case{"proxy port past 16 bits", 2, "80", "h", "70000", "u", "p", "Please enter a proxy port.",
                  CPageConnection::IDC_PROXY_PORT},
         }) {
        SCOPED_TRACE(c.name);
        CPageConnection* page = OpenPage();
        ASSERT_NE(page, nullptr);
        ChooseProxyType(*page, c.type);
        page->PortEdit().SetWindowText(Wide(c.port));
        if (c.type == 1 || c.type == 2) {
            page->ServerEdit().SetWindowText(Wide(c.server));
            page->ProxyPortEdit().SetWindowText(Wide(c.proxyPort));
        }
        if (c.type == 2) {
            page->UserEdit().SetWindowText(Wide(c.user));
            page->PasswordEdit().SetWindowText(Wide(c.password));
        }
        boxes.boxes.clear();
        Save();
        ASSERT_TRUE(dlg) << "the window stays open";
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(Text(boxes.boxes[0].text), c.message);
        auto* focused = dynamic_cast<win::ui::Edit*>(page->GetDlgItem(static_cast<int>(c.focus)));
        ASSERT_NE(focused, nullptr);
        EXPECT_NE(page->focusWidget(), nullptr);
        EXPECT_EQ(page->focusWidget(), focused->Editor());
        EXPECT_EQ(StoredConn().Port, 37674) << "nothing saved";
        Close();
    }
}

TEST_P(ConnectionPage, APastedPortWithALetterIsRefusedAndNothingIsSaved)
{
    StoreConn(5000, Conn::kProxyUse, u"socks.example.org", 1080);
    struct Case {
        const char* pasted;
        UINT field;
        const char* message;
    } cases[] = {
        {"8a0", CPageConnection::IDC_PORT, "Please enter a valid port number."},
        {"10a80", CPageConnection::IDC_PROXY_PORT, "Please enter a proxy port."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        CPageConnection* page = OpenPage();
        ASSERT_NE(page, nullptr);
        auto* edit = dynamic_cast<win::ui::Edit*>(page->GetDlgItem(static_cast<int>(c.field)));
        ASSERT_NE(edit, nullptr);
        QGuiApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
        edit->Editor()->setFocus();
        // Select all, paste: the keys with the control characters the desktop's keyboard gives them.
        QTest::sendKeyEvent(QTest::Click, edit->Editor(), Qt::Key_A, QString(QChar(0x01)), Qt::ControlModifier);
        QTest::sendKeyEvent(QTest::Click, edit->Editor(), Qt::Key_V, QString(QChar(0x16)), Qt::ControlModifier);
        EXPECT_EQ(Text(edit->GetWindowText()), c.pasted) << "pasted as it was";
        boxes.boxes.clear();
        Save();
        ASSERT_TRUE(dlg) << "the window stays open";
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(Text(boxes.boxes[0].text), c.message);
        EXPECT_EQ(page->focusWidget(), edit->Editor());
        EXPECT_EQ(StoredConn().Port, 5000);
        EXPECT_EQ(StoredConn().Proxy.Port, 1080);
        Close();
    }
}

TEST_P(ConnectionPage, SavesWhatItShowsAndKeepsEveryOtherValue)
{
    StoreConn(5000, Conn::kProxyUseAuth, u"socks.example.org", 1080, u"ann", u"s3cret");
    const Conn before = StoredConn();
    CPageConnection* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // Typed as the user types: letters never reach the port, leading zeros do.
    Type(page->PortEdit(), "0x0080");
    EXPECT_EQ(Text(page->PortEdit().GetWindowText()), "00080");
    ChooseProxyType(*page, Conn::kProxyUse);
    page->ServerEdit().SetWindowText(u"socks4.example.org");
    Type(page->ProxyPortEdit(), "1081");
    Click(page->Port443Box());
    Save();
    ASSERT_FALSE(dlg);
    const Conn after = StoredConn();
    EXPECT_EQ(after.Port, 80);
    EXPECT_EQ(after.Port443AltInc, 1);
    EXPECT_EQ(after.ProxyType, Conn::kProxyUse);
    EXPECT_EQ(Text(after.Proxy.Host), "socks4.example.org");
    EXPECT_EQ(after.Proxy.Port, 1081);
    // SOCKS 4 keeps the stored user and password.
    EXPECT_EQ(Text(after.ProxyUser), "ann");
    EXPECT_EQ(Text(after.ProxyPassword), "s3cret");
    // What the page does not show, as it was.
    EXPECT_EQ(after.PortEx, before.PortEx);
    EXPECT_EQ(Text(after.ProxyRealm), "office");
    for (auto [a, b] : {std::pair{&after.WebApi, &before.WebApi}, std::pair{&after.WebStats, &before.WebStats},
                        std::pair{&after.WebPortal, &before.WebPortal}, std::pair{&after.WebGraph, &before.WebGraph},
                        std::pair{&after.WebCdr, &before.WebCdr}}) {
        EXPECT_EQ(Text(a->Host), Text(b->Host));
        EXPECT_EQ(a->Port, b->Port);
    }

    // "Restore to default", then Save.
    page = OpenPage();
    Click(page->RestoreButton());
    EXPECT_FALSE(page->ServerEdit().isEnabled());
    Save();
    ASSERT_FALSE(dlg);
    const Conn restored = StoredConn();
    EXPECT_EQ(restored.Port, 37674);
    EXPECT_EQ(restored.Port443AltInc, 1);
    EXPECT_EQ(restored.ProxyType, Conn::kProxyDetect);
    EXPECT_TRUE(restored.Proxy.Host.empty());
    EXPECT_EQ(restored.Proxy.Port, 0);
    EXPECT_TRUE(restored.ProxyUser.empty());
    EXPECT_TRUE(restored.ProxyPassword.empty());
    EXPECT_EQ(Text(restored.ProxyRealm), "office");
    EXPECT_EQ(Text(restored.WebPortal.Host), "portal.example.org");
    EXPECT_EQ(StoredGroup<CSettingsReg::CVideo>().UseHardwareAcceleration, 1) << "permitted: restored to on";
}

TEST_P(ConnectionPage, TheProxyPasswordIsStoredEncipheredAndReadsBackEqual)
{
    StoreConn(37674, Conn::kProxyDetect, {}, 0);
    const std::string password = "Pr0xy-pass-word";
    CPageConnection* page = OpenPage();
    ASSERT_NE(page, nullptr);
    ChooseProxyType(*page, Conn::kProxyUseAuth);
    page->ServerEdit().SetWindowText(u"socks.example.org");
    page->ProxyPortEdit().SetWindowText(u"1080");
    page->UserEdit().SetWindowText(u"ann");
    Type(page->PasswordEdit(), QString::fromStdString(password));
    Save();
    ASSERT_FALSE(dlg);
    EXPECT_EQ(AllStoredBytes().find(password), std::string::npos) << "the password is not readable on disk";
    if (GetParam() == Store::Ini) {
        const auto stored = testsupport::CrudiniGet(ProgramFolder() + "/Config.ini", "Conn", "ProxyPassword");
        ASSERT_TRUE(stored.has_value());
        EXPECT_FALSE(stored->empty());
        EXPECT_EQ(stored->find(password), std::string::npos);
    }
    EXPECT_EQ(Text(StoredConn().ProxyPassword), password);
    page = OpenPage();
    EXPECT_EQ(Text(page->PasswordEdit().GetWindowText()), password);
}

TEST_P(ConnectionPage, HardwareAccelerationOnlyWherePermittedAndNothingWrittenUnchanged)
{
    StoreConn(37674, Conn::kProxyNone, {}, 0);
    StoreHardware(1);
    observer.hardware = 0;
    CPageConnection* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->HardwareAccelerationPermitted());
    EXPECT_FALSE(page->HardwareBox().isEnabled());
    EXPECT_NE(page->HardwareBox().GetCheck(), BST_CHECKED);
    // Unchanged: the page is not modified and neither group is written.
    const std::string bytes = AllStoredBytes();
    Save();
    ASSERT_FALSE(dlg);
    EXPECT_EQ(AllStoredBytes(), bytes);
    EXPECT_EQ(StoredGroup<CSettingsReg::CVideo>().UseHardwareAcceleration, 1);

    // Any change saves the box as it is: disabled and unchecked, 0.
    page = OpenPage();
    Click(page->Port443Box());
    Save();
    ASSERT_FALSE(dlg);
    EXPECT_EQ(StoredGroup<CSettingsReg::CVideo>().UseHardwareAcceleration, 0);
    EXPECT_EQ(StoredConn().Port443AltInc, 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, ConnectionPage, ::testing::Values(Store::Registry, Store::Ini), StoreName);
