// The add-friends tree's pictures against nginx serving them (200 with a real PNG, 404, a 3 MiB body)
// and a server that holds its answer: one download at a time for the rows painted, the decoded
// picture at 38 x 38, a failure or an over-large body asked for once only, and a tree closed while a
// download hangs leaving no thread after shut-down.
#include "AddInviteDlgs/AddFriendsTree.h"

#include "model/GUIUsers.h"
#include "services/tests/ServicesTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <fstream>
#include <string>

namespace {

using win::ui::GuiLoopKind;

class TreePictures : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        ASSERT_TRUE(nginx.Start());
        QImage png(50, 40, QImage::Format_RGB32);
        png.fill(QColor(10, 200, 30));
        ASSERT_TRUE(png.save(QString::fromStdString(nginx.Dir() + "/www/ann.png"), "PNG"));
        std::ofstream(nginx.Dir() + "/www/big.png", std::ios::binary) << std::string(3u << 20, 'p');
    }
    CObjPtr<CAddFriendsUser> Person(const std::u16string& id, const std::string& url)
    {
        CObjPtr<CAddFriendsUser> u(new CAddFriendsUser(u"g", id, id, id, id + u"@mail.example", AFS_GMAIL, 1));
        u->m_sPictureUrl = win::Utf8ToUtf16(url);
        return u;
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(nginx.port); }
    int Requests(const std::string& path) const
    {
        const std::string log = nginx.AccessLog();
        int n = 0;
        for (size_t at = log.find("GET " + path + " "); at != std::string::npos; at = log.find("GET " + path + " ", at + 1))
            ++n;
        return n;
    }
    http_peers::Nginx nginx;
};

} // namespace

TEST_P(TreePictures, PicturesComeOneAtATimeAndAFailureIsNotAskedAgain)
{
    auto tree = std::make_unique<CAddFriendsTree>();
    tree->resize(400, 400);
    tree->Init(FALSE);
    const auto ann = Person(u"ann", Base() + "/ann.png"), bob = Person(u"bob", Base() + "/missing.png"),
               cid = Person(u"cid", Base() + "/big.png"), dan = Person(u"dan", "file:///etc/passwd");
    for (const auto& u : {ann, bob, cid, dan})
        tree->AddUser(u.Get(), u"g");
    tree->show();
    ASSERT_TRUE(Run([&] {
        tree->Invalidate();
        return !ann->m_Picture.IsEmpty() && bob->m_sPictureUrl.empty() && cid->m_sPictureUrl.empty() &&
               dan->m_sPictureUrl.empty() && !tree->IsPictureThreadRunning();
    }));
    EXPECT_EQ(ann->m_Picture.GetWidth(), 38);
    EXPECT_EQ(ann->m_Picture.GetHeight(), 38);
    EXPECT_TRUE(bob->m_Picture.IsEmpty());
    EXPECT_TRUE(cid->m_Picture.IsEmpty()) << "a body over 2 MiB is no picture";
    EXPECT_FALSE(ann->m_sPictureUrl.empty());
    // Painted again: nothing more is asked for.
    for (int i = 0; i < 3; ++i) {
        tree->grab();
        Run([] { return false; }, 30);
    }
    EXPECT_EQ(Requests("/ann.png"), 1);
    EXPECT_EQ(Requests("/missing.png"), 1);
    EXPECT_EQ(Requests("/big.png"), 1);
}

TEST_P(TreePictures, ATreeClosedWhileADownloadHangsLeavesNoThreadAfterShutDown)
{
    testsupport::ServerProcess hold;
    const uint16_t holdPort = testsupport::PickFreeLoopbackPort();
    std::string error;
    ASSERT_TRUE(hold.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/hold_http_server.py",
                            std::to_string(holdPort)},
                           "", "", &error))
        << error;
    ASSERT_TRUE(hold.WaitReady(holdPort));
    const std::string holdBase = "http://127.0.0.1:" + std::to_string(holdPort);
    auto tree = std::make_unique<CAddFriendsTree>();
    tree->resize(400, 400);
    tree->Init(FALSE);
    const auto ann = Person(u"ann", holdBase + "/hold/pic");
    tree->AddUser(ann.Get(), u"g");
    tree->show();
    ASSERT_TRUE(Run([&] {
        tree->Invalidate();
        return tree->IsPictureThreadRunning() && testsupport::RunShell("curl -s " + holdBase + "/count").out == "1";
    }));
    tree.reset(); // waits two seconds for the download, then leaves the thread behind
    testsupport::RunShell("curl -s " + holdBase + "/release/all");
    CAddFriendsTree::JoinAbandonedPictureThreads();
    EXPECT_TRUE(ann->m_Picture.IsEmpty()) << "the closed tree's result is dropped";
    Run([] { return false; }, 50); // the thread's late message finds no window
}

INSTANTIATE_TEST_SUITE_P(Qt, TreePictures, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);
