// The web view against pages of a real nginx on loopback. Chromium starts slowly, so each test covers a
// group of behaviours in one process.
#include "platform/ui/QtLoop.h"
#include "platform/ui/web/WebView.h"
#include "testing/HttpPeers.h"
#include "testing/WebEngineEnv.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace win::ui;

namespace {

constexpr DWORD kLimit = 30000;

std::string Narrow(const std::u16string& s) { return QString::fromUtf16(s.data(), s.size()).toStdString(); }
std::u16string Wide(const std::string& s)
{
    const QString q = QString::fromStdString(s);
    return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), q.size());
}

const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::WebEngineEnv("platform_ui_web_tests"));

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = std::make_unique<QtLoop>();
        SetProcessGuiLoop(loop.get());
        nginx.serverExtra = "default_type text/html;";
        nginx.secondAddress = "127.0.0.2";
        ASSERT_TRUE(nginx.Start());
        Page("plain.html", "<html><head><title>plain</title></head><body>plain</body></html>");
        host = std::make_unique<QWidget>();
        host->resize(320, 240);
        view = std::make_unique<WebView>(host.get());
        view->Widget()->resize(320, 240);
        host->show();
        view->onLoadFinished = [this](const WebLoadResult& r) { loads.push_back(r); };
        view->onNavigationRefused = [this](const WebNavigation& n) { refused.push_back(n); };
        view->onBridgeMessage = [this](const WebBridgeMessage& m) { messages.push_back(m); };
    }
    void TearDown() override
    {
        view.reset();
        host.reset();
        SetProcessGuiLoop(nullptr);
        loop.reset();
    }

    void Page(const std::string& name, const std::string& html)
    {
        std::ofstream(nginx.Dir() + "/www/" + name) << html;
    }
    std::u16string Url(const std::string& path, const std::string& host = "127.0.0.1") const
    {
        return Wide("http://" + host + ":" + std::to_string(nginx.port) + "/" + path);
    }
    // Loads `url` and waits for its result.
    WebLoadResult Load(const std::u16string& url)
    {
        const size_t before = loads.size();
        view->Navigate(url);
        EXPECT_TRUE(loop->RunUntil([&] { return loads.size() > before; }, kLimit)) << Narrow(url);
        return loads.size() > before ? loads.back() : WebLoadResult{};
    }
    // The value of a script in the page's own world, as text.
    std::string Eval(const std::string& script)
    {
        bool done = false;
        QVariant value;
        view->RunJavaScript(Wide(script), [&](const QVariant& v) {
            value = v;
            done = true;
        });
        EXPECT_TRUE(loop->RunUntil([&] { return done; }, kLimit)) << script;
        return value.toString().toStdString();
    }

    http_peers::Nginx nginx;
    std::unique_ptr<QtLoop> loop;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<WebView> view;
    std::vector<WebLoadResult> loads;
    std::vector<WebNavigation> refused;
    std::vector<WebBridgeMessage> messages;
};

} // namespace

TEST_F(WebViewTest, LoadsWebPagesReportsStatusAndRefusesOtherSchemes)
{
    const WebLoadResult ok = Load(Url("plain.html"));
    EXPECT_TRUE(ok.ok) << Narrow(ok.error);
    EXPECT_EQ(ok.httpStatus, 200);
    EXPECT_EQ(Eval("document.title"), "plain");
    EXPECT_EQ(view->Url(), Url("plain.html"));

    const WebLoadResult missing = Load(Url("missing.html"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.httpStatus, 404);

    const uint16_t closed = testsupport::PickFreeLoopbackPort();
    const WebLoadResult noServer = Load(Wide("http://127.0.0.1:" + std::to_string(closed) + "/"));
    EXPECT_FALSE(noServer.ok);
    EXPECT_EQ(noServer.httpStatus, 0);
    EXPECT_FALSE(noServer.error.empty());

    // Other schemes never load, whether the program or the page asks for them.
    for (const std::string bad : {"file:///etc/passwd", "data:text/html,<b>x</b>", "javascript:alert(1)", "about:blank"}) {
        const WebLoadResult r = Load(Wide(bad));
        EXPECT_FALSE(r.ok) << bad;
        ASSERT_FALSE(refused.empty());
        EXPECT_TRUE(refused.back().byProgram) << bad;
        EXPECT_TRUE(refused.back().mainFrame) << bad;
    }
    // A page's link to a file never loads it either.
    Page("tofile.html", "<html><body><a id='a' href='file:///etc/passwd'>x</a></body></html>");
    ASSERT_TRUE(Load(Url("tofile.html")).ok);
    const size_t loadsBefore = loads.size();
    Eval("document.getElementById('a').click(); 1");
    EXPECT_EQ(Eval("location.href"), Narrow(Url("tofile.html")));
    EXPECT_EQ(loads.size(), loadsBefore);

    // The owner may cancel a web navigation the page starts; the program's own ones are marked.
    std::vector<WebNavigation> asked;
    view->onNavigationRequest = [&](const WebNavigation& n) {
        asked.push_back(n);
        return n.url.find(u"plain") == std::u16string::npos;
    };
    Page("link.html", "<html><body><a id='a' href='plain.html'>x</a></body></html>");
    ASSERT_TRUE(Load(Url("link.html")).ok);
    ASSERT_FALSE(asked.empty());
    EXPECT_TRUE(asked.back().byProgram);
    Eval("document.getElementById('a').click(); 1");
    EXPECT_TRUE(loop->RunUntil([&] { return asked.size() >= 2; }, kLimit));
    EXPECT_FALSE(asked.back().byProgram);
    EXPECT_EQ(Eval("location.href"), Narrow(Url("link.html"))) << "the cancelled navigation left the page";
}

TEST_F(WebViewTest, BridgeBelongsToTheOwnersScriptsAlone)
{
    std::vector<std::u16string> windows;
    view->onNewWindow = [&](const std::u16string& url) { windows.push_back(url); };
    // The owner's script posts at once (before the channel is up) and on every click.
    view->AddScript(u"velmoHost.post('early', 'x');"
                    u"document.addEventListener('click', function (e) { velmoHost.post('click', e.target.id); }, true);");
    Page("bridge.html", "<html><body><button id='b'>b</button><a id='w' href='plain.html' target='_blank'>w</a>"
                        "<script>window.seen = typeof velmoHost + ',' + typeof qt;</script></body></html>");
    ASSERT_TRUE(Load(Url("bridge.html")).ok);
    EXPECT_EQ(Eval("window.seen"), "undefined,undefined") << "the page's own scripts see no bridge";
    EXPECT_EQ(Eval("typeof velmoHost"), "undefined");
    EXPECT_TRUE(loop->RunUntil([&] { return !messages.empty(); }, kLimit));
    Eval("document.getElementById('b').click(); 1");
    EXPECT_TRUE(loop->RunUntil([&] { return messages.size() >= 2; }, kLimit));
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(Narrow(messages[0].name), "early");
    EXPECT_EQ(Narrow(messages[0].data), "x");
    EXPECT_EQ(Narrow(messages[1].name), "click");
    EXPECT_EQ(Narrow(messages[1].data), "b");
    EXPECT_EQ(messages[1].documentUrl, Url("bridge.html"));

    // A new window is only reported.
    Eval("document.getElementById('w').click(); 1");
    EXPECT_TRUE(loop->RunUntil([&] { return !windows.empty(); }, kLimit));
    EXPECT_EQ(Eval("location.href"), Narrow(Url("bridge.html")));

    // Scroll bars take room in a tall page unless they are off.
    Page("tall.html", "<html><body style='margin:0'><div style='height:5000px'>x</div></body></html>");
    ASSERT_TRUE(Load(Url("tall.html")).ok);
    const std::string gutter = "String(window.innerWidth - document.documentElement.clientWidth)";
    EXPECT_NE(Eval(gutter), "0");
    view->SetScrollBars(false);
    ASSERT_TRUE(Load(Url("tall.html")).ok);
    EXPECT_EQ(Eval(gutter), "0");

    // Script values come back; an exception gives an invalid value.
    EXPECT_EQ(Eval("6 * 7"), "42");
    EXPECT_EQ(Eval("(function () { throw new Error('x'); })()"), "");
}
