// The file upload window against the SOAP stand-in's file service (real uploads over nginx's TLS, in
// a network namespace of the test's own), and its close question through the scripted dialog host.
#include "guidlgs/TransferFileDlg.h"

#include "guidlgs/tests/DirectoryUsers.h"
#include "model/GUIUsers.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/XmlDom.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <Poco/DOM/Element.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace transfer_file_dlg_tests {

namespace {

using win::ui::GuiLoopKind;

using velmo_test::N;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s)
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    return out;
}

struct Notify : CTransferFile_Notify {
    void OnFilesSent(CGUIUsers* recipients, const std::u16string& result) override
    {
        ++calls;
        users = recipients;
        text = result;
    }
    int calls = 0;
    CObjPtr<CGUIUsers> users;
    std::u16string text;
};

class FileUpload : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.signedIn = true;
        host.userById = guidlgs_tests::DirectoryUserById;
    }
    void TearDown() override
    {
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }

    void StartService()
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("FileSender::CInput_UploadFile")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        json.replace(json.rfind('}'), 1, ",\"files\":[\"WM001\"]}");
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }

    // A source file of `size` bytes whose content tells it apart.
    std::string MakeFile(const std::string& name, size_t size)
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + name.size() * 7 + name[0]) & 0xFF);
        return sources.WriteFile(name, bytes);
    }

    // The chooser's request: the files with their sizes, then the recipients.
    static std::u16string Request(const std::vector<std::pair<std::string, std::string>>& files,
                                  const std::vector<std::string>& users, const std::string& subject)
    {
        unsigned long long total = 0;
        std::string inner;
        for (const auto& [path, name] : files) {
            const auto size = std::filesystem::file_size(path);
            total += size;
            inner += "<file path=\"" + Escape(path) + "\" name=\"" + Escape(name) + "\" size_bytes=\"" +
                     std::to_string(size) + "\"/>";
        }
        std::string text = "<send_file><files size_bytes=\"" + std::to_string(total) + "\" count=\"" +
                           std::to_string(files.size()) + "\" subj=\"" + Escape(subject) + "\">" + inner +
                           "</files><users>";
        for (const std::string& u : users)
            text += "<user jid=\"" + u + "\"/>";
        return win::Utf8ToUtf16(text + "</users></send_file>");
    }

    std::vector<std::string> UploadNames() const { return Lines(ReadAll(service.Path() + "/uploads.log")); }
    std::string Stored(const std::string& name) const { return ReadAll(service.Path() + "/uploads/" + name); }

    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost dialogs;
    testsupport::TempFolder service{"velmo-files"};
    testsupport::TempFolder sources{"velmo-sources"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
};

struct OfferFile {
    std::string name, wid, size;
};
struct Offer {
    std::string ujid, tm, size, sizeBytes, subj;
    std::vector<OfferFile> files;
};

Offer ReadOffer(const std::u16string& text)
{
    Offer out;
    SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlLoadDocument(N(text));
    Poco::XML::Element* root = doc ? doc->documentElement() : nullptr;
    if (!root)
        return out;
    auto a = [](Poco::XML::Node* n, const char16_t* name) { return N(SYSUtils::XmlGetAttributeText(n, name)); };
    out = {a(root, u"ujid"), a(root, u"tm"), a(root, u"size"), a(root, u"size_bytes"), a(root, u"subj"), {}};
    for (Poco::XML::Node* c = root->firstChild(); c; c = c->nextSibling())
        if (c->nodeName() == "file")
            out.files.push_back({a(c, u"name"), a(c, u"wid"), a(c, u"size_bytes")});
    return out;
}

} // namespace

// Three files (one named with "?", one with quotes, "<" and "&") go up in order, each under a fresh
// ".fms" name; the service holds them byte for byte; the offer names them in upload order and the
// window closes by itself.
TEST_P(FileUpload, ThreeFilesGoUpInOrderAndTheOfferNamesThem)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    const std::vector<std::pair<std::string, std::string>> files{
        {MakeFile("what?.txt", 1000), "what?.txt"},
        {MakeFile("a&b<'c\".bin", 30000), "a&b<'c\".bin"},
        {MakeFile("third", 5), "third"}};
    Notify notify;
    auto dlg = std::make_unique<CTransferFileDlg>(Request(files, {"bob@velmo.com", "carol@velmo.com"}, "see <these> & those"));
    dlg->SetNotify(&notify);
    ASSERT_TRUE(dlg->Create());
    EXPECT_EQ(N(dlg->GetTitle()), "Sending 3 files (" + N(dlg->GetTotalSizeText()) + ")");
    EXPECT_EQ(N(dlg->GetRecipientNames()), "bob; carol");
    EXPECT_EQ(N(dlg->GetRecipientList()), "bob;\r\ncarol");
    ASSERT_TRUE(Run([&] { return !host.moduleClosings.empty(); }, 60000))
        << ReadAll(service.Path() + "/stand_in.log");

    EXPECT_TRUE(dlg->IsDestroyed()) << "the auto-close box was checked";
    EXPECT_EQ(host.moduleClosings[0], std::make_pair(CTransferFileDlg::kModule, reinterpret_cast<LPARAM>(dlg.get())));
    EXPECT_TRUE(dialogs.boxes.empty()) << "a finished transfer closes without asking";
    ASSERT_EQ(notify.calls, 1);
    ASSERT_TRUE(notify.users);
    EXPECT_EQ(notify.users->GetCount(), 2u);

    const std::vector<std::string> names = UploadNames();
    ASSERT_EQ(names.size(), 3u);
    const Offer offer = ReadOffer(notify.text);
    EXPECT_EQ(offer.ujid, "me@velmo.com");
    EXPECT_EQ(offer.sizeBytes, "31005");
    EXPECT_EQ(offer.subj, "see <these> & those");
    EXPECT_FALSE(offer.size.empty());
    EXPECT_GT(std::stoull(offer.tm), 116444736000000000ULL) << "a FILETIME after 1970";
    ASSERT_EQ(offer.files.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(offer.files[i].name, files[i].second);
        EXPECT_EQ(offer.files[i].wid, names[i]);
        EXPECT_EQ(names[i].substr(names[i].size() - 4), ".fms");
        EXPECT_EQ(offer.files[i].size, std::to_string(std::filesystem::file_size(files[i].first)));
        EXPECT_EQ(Stored(names[i]), ReadAll(files[i].first));
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[1], names[2]);
}

// A failure on the second file stops the window with "Retry" and keeps the first file recorded; Retry
// sends the second file again under a new name and goes on with the third. With the auto-close box
// cleared the window stays, and closing it then asks nothing.
TEST_P(FileUpload, RetryAfterAFailureSendsTheFileAgainUnderANewName)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    service.WriteFile("fail-upload", "2");
    const std::vector<std::pair<std::string, std::string>> files{
        {MakeFile("one", 10), "one"}, {MakeFile("two", 20), "two"}, {MakeFile("three", 30), "three"}};
    Notify notify;
    auto dlg = std::make_unique<CTransferFileDlg>(Request(files, {"bob@velmo.com"}, ""));
    dlg->SetNotify(&notify);
    ASSERT_TRUE(dlg->Create());
    dlg->AutoCloseBox().SetState(0);
    ASSERT_TRUE(Run([&] { return dlg->IsStopped(); }, 60000)) << ReadAll(service.Path() + "/stand_in.log");
    EXPECT_EQ(dlg->GetCurrentIndex(), 1u);
    EXPECT_EQ(dlg->ProgressPane().GetState(), CSendInfoDlg::kFailed);
    EXPECT_TRUE(dlg->ProgressPane().IsRetryShown());
    EXPECT_EQ(ReadOffer(dlg->GetResultXml()).files.size(), 1u);
    EXPECT_EQ(notify.calls, 0);

    dlg->PostMessage(WM_TRANSFER_RETRY, 0, 0);
    ASSERT_TRUE(Run([&] { return notify.calls > 0; }, 60000)) << ReadAll(service.Path() + "/stand_in.log");
    EXPECT_FALSE(dlg->IsDestroyed());
    EXPECT_EQ(N(dlg->StatusLine().GetWindowText()), "Sent your files to: bob");
    EXPECT_EQ(dlg->ProgressPane().GetState(), CSendInfoDlg::kCompleted);

    const std::vector<std::string> names = UploadNames();
    ASSERT_EQ(names.size(), 4u) << "one, two (failed), two again, three";
    EXPECT_NE(names[1], names[2]);
    const Offer offer = ReadOffer(notify.text);
    ASSERT_EQ(offer.files.size(), 3u);
    EXPECT_EQ(offer.files[0].wid, names[0]);
    EXPECT_EQ(offer.files[1].wid, names[2]);
    EXPECT_EQ(offer.files[2].wid, names[3]);
    EXPECT_EQ(offer.sizeBytes, "60");
    EXPECT_EQ(offer.subj, "");
    EXPECT_EQ(Stored(names[2]), ReadAll(files[1].first));

    dlg->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->IsDestroyed());
    EXPECT_TRUE(dialogs.boxes.empty());
}

// Closing asks only while a transfer runs and the user is signed in; No keeps the window, Yes closes it
// and tells nobody. A file that is gone fails at its turn, after which closing asks nothing.
TEST_P(FileUpload, ClosingAsksOnlyWhileUploadingAndSignedIn)
{
    const std::string gone = sources.Path() + "/gone.txt";
    const std::string there = MakeFile("there", 10);
    {
        // The reply of the running upload is never pumped here: the window stays mid-transfer.
        Notify notify;
        CTransferFileDlg dlg(Request({{there, "there"}}, {"bob@velmo.com"}, ""));
        dlg.SetNotify(&notify);
        ASSERT_TRUE(dlg.Create());
        dialogs.boxAnswer = IDNO;
        dlg.SendMessage(WM_CLOSE, 0, 0);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(N(dialogs.boxes[0].caption), "Sending files");
        EXPECT_EQ(N(dialogs.boxes[0].text), "Are you sure you want to cancel sending?");
        EXPECT_FALSE(dlg.IsDestroyed());
        dialogs.boxAnswer = IDYES;
        dlg.SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(dlg.IsDestroyed());
        EXPECT_EQ(notify.calls, 0);
    }
    {
        host.signedIn = false;
        CTransferFileDlg dlg(Request({{there, "there"}}, {"bob@velmo.com"}, ""));
        ASSERT_TRUE(dlg.Create());
        dlg.SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(dlg.IsDestroyed()) << "signed out: no question";
        host.signedIn = true;
    }
    {
        std::ofstream(gone) << "x";
        const std::u16string request = Request({{gone, "gone.txt"}}, {"bob@velmo.com"}, "");
        std::filesystem::remove(gone);
        CTransferFileDlg dlg(request);
        ASSERT_TRUE(dlg.Create());
        EXPECT_TRUE(dlg.IsStopped());
        EXPECT_EQ(dlg.ProgressPane().GetState(), CSendInfoDlg::kFailed);
        dlg.SendMessage(WM_CLOSE, 0, 0);
        EXPECT_TRUE(dlg.IsDestroyed());
    }
    EXPECT_EQ(dialogs.boxes.size(), 2u) << "asked twice while uploading (No, then Yes), never after";
    EXPECT_EQ(host.moduleClosings.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Qt, FileUpload, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace transfer_file_dlg_tests
