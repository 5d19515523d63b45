// The whole road of a file offer: the upload window stores three files at the SOAP stand-in, and the
// main window's part (here the test host) offers the result to the recipient through the own-service
// context signed in to a private Prosody; an independent slixmpp client reads the application message
// with its own codec.
#include "guidlgs/TransferFileDlg.h"

#include "im/AIMsg.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "runtime/XmlDom.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/TestText.h"

#include <Poco/DOM/Element.h>

#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace jabber_worker_tests {
namespace {

using velmo_test::N;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The text of a "t:<hex of UTF-16LE>" token.
std::u16string TextOfToken(const std::string& token)
{
    std::u16string out;
    if (token.rfind("t:", 0) != 0)
        return out;
    for (size_t i = 2; i + 4 <= token.size(); i += 4) {
        const unsigned lo = std::stoul(token.substr(i, 2), nullptr, 16);
        const unsigned hi = std::stoul(token.substr(i + 2, 2), nullptr, 16);
        out.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return out;
}

// What the main window does with a finished upload: one files message to each recipient's bare jid
// while the context is ready.
struct OfferSender : CTransferFile_Notify {
    explicit OfferSender(CJabberCtxVelmo& context) : jab(context) {}
    void OnFilesSent(CGUIUsers* recipients, const std::u16string& result) override
    {
        ++calls;
        ready = jab.IsReady();
        ComPtr<CImplAIMsg> offer = CreateAIMsg(AIMSGID_SEND_FILES);
        AIMsgAs<CImplAIMsg_SEND_FILES>(offer.Get())->SetText(result);
        if (!jab.IsReady())
            return;
        for (size_t i = 0; recipients && i < recipients->GetCount(); ++i) {
            sentTo.push_back(recipients->GetAt(i)->GetJid());
            jab.SendAIMsg(sentTo.back(), offer.Get());
        }
    }
    CJabberCtxVelmo& jab;
    int calls = 0;
    std::vector<std::u16string> sentTo;
    bool ready = false;
};

class FileOfferOnProsody : public JabberCtxVelmoPeers {};

} // namespace

TEST_P(FileOfferOnProsody, StoredFilesAreOfferedToTheRecipientThroughTheServer)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();

    // The file service behind nginx's TLS, with the same test authority as the XMPP server.
    testsupport::TempFolder service("velmo-offer-files");
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("FileSender::CInput_UploadFile")};
    std::string json = soap_tests::CatalogueJson(rows, {});
    json.replace(json.rfind('}'), 1, ",\"files\":[\"WM001\"]}");
    ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx));
    UseLoopbackEndpoints(pki.Path("ca.pem"));

    // bob's own client greets alice once it is in and records every application message it reads.
    testsupport::ServerProcess bob;
    testsupport::TempFolder logs("velmo-offer-peer");
    const std::string received = logs.Path() + "/received.txt";
    std::string why;
    ASSERT_TRUE(bob.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/aimsg_xmpp_peer.py",
                           "127.0.0.1", std::to_string(prosody.Port()), "bob@localhost/peer", "pw-bob",
                           "alice@localhost", Pki("ca.pem"), received},
                          "", logs.Path() + "/peer.log", &why))
        << why;
    ASSERT_TRUE(Run([&] { return jab->Has("Msg bob@localhost ready"); }))
        << ReadAll(logs.Path() + "/peer.log");

    testsupport::TempFolder sources("velmo-offer-sources");
    const std::vector<std::pair<std::string, size_t>> files{{"what?.txt", 700}, {"b & <c>.bin", 5000}, {"c", 1}};
    std::string inner;
    size_t total = 0;
    for (const auto& [name, size] : files) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 37 + name.size()) & 0xFF);
        const std::string path = sources.WriteFile(name, bytes);
        std::string escaped;
        for (char c : name)
            escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        inner += "<file path=\"" + sources.Path() + "/" + escaped + "\" name=\"" + escaped + "\" size_bytes=\"" +
                 std::to_string(size) + "\"/>";
        total += size;
    }
    const std::string request = "<send_file><files size_bytes=\"" + std::to_string(total) +
                                "\" count=\"3\" subj=\"for you\">" + inner +
                                "</files><users><user jid=\"bob@localhost\"/></users></send_file>";

    host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
    host.signedIn = true;
    host.userById = [&](const std::u16string& id) -> CGUIUser* {
        CObjPtr<CGUIUser> user = jab->GetUser(id, false, 0);
        if (user)
            user->AddRefObj(); // the caller's reference
        return user.Get();
    };
    OfferSender sender(*jab);
    auto dlg = std::make_unique<CTransferFileDlg>(win::Utf8ToUtf16(request));
    dlg->SetNotify(&sender);
    ASSERT_TRUE(dlg->Create());
    ASSERT_TRUE(Run([&] { return sender.calls > 0; })) << ReadAll(service.Path() + "/stand_in.log");
    QTimer tick; // the peer writes its file unseen by the loop: the wait looks again on every tick
    tick.start(10);
    ASSERT_TRUE(sender.ready);
    ASSERT_EQ(sender.sentTo, std::vector<std::u16string>{u"bob@localhost"}) << N(dlg->GetRecipientNames());
    ASSERT_TRUE(Run([&] { return !ReadAll(received).empty(); })) << ReadAll(logs.Path() + "/peer.log");

    // One message of type 21 whose text is the offer: the sender, and each stored file by its name on
    // the service and its size, in upload order.
    std::istringstream line(ReadAll(received));
    std::string type, token;
    line >> type >> token;
    EXPECT_EQ(type, "21");
    const std::u16string text = TextOfToken(token);
    SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlLoadDocument(N(text));
    Poco::XML::Element* root = doc ? doc->documentElement() : nullptr;
    ASSERT_TRUE(root) << N(text);
    auto attr = [](Poco::XML::Node* n, const char16_t* name) { return N(SYSUtils::XmlGetAttributeText(n, name)); };
    EXPECT_EQ(attr(root, u"ujid"), "alice@localhost");
    EXPECT_EQ(attr(root, u"size_bytes"), std::to_string(total));
    EXPECT_EQ(attr(root, u"subj"), "for you");
    std::istringstream log(ReadAll(service.Path() + "/uploads.log"));
    std::vector<std::string> stored;
    for (std::string name; std::getline(log, name);)
        stored.push_back(name);
    ASSERT_EQ(stored.size(), 3u);
    size_t i = 0;
    for (Poco::XML::Node* c = root->firstChild(); c; c = c->nextSibling(), ++i) {
        ASSERT_LT(i, files.size());
        SCOPED_TRACE(files[i].first);
        EXPECT_EQ(attr(c, u"name"), files[i].first);
        EXPECT_EQ(attr(c, u"wid"), stored[i]);
        EXPECT_EQ(attr(c, u"size_bytes"), std::to_string(files[i].second));
        EXPECT_EQ(ReadAll(service.Path() + "/uploads/" + stored[i]), ReadAll(sources.Path() + "/" + files[i].first));
    }
    EXPECT_EQ(i, files.size());

    EXPECT_TRUE(jab->SendChatMsg(User(u"bob").Get(), u"bye", false, u"", nullptr, u"peer", false, nullptr));
    bob.Stop();
    dlg.reset();
    jab->Disconnect(false);
}

INSTANTIATE_TEST_SUITE_P(Loops, FileOfferOnProsody, ::testing::Values(win::ui::GuiLoopKind::Qt),
                         services_tests::LoopName);

} // namespace jabber_worker_tests
