#include "platform/ui/web/WebView.h"

#include "platform/ui/QtText.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QFile>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QPointer>

#include <cstdlib>
#include <unistd.h>

namespace win::ui {

// Chromium refuses to start its sandbox as root; the engine reads the switch when it starts. The
// engine itself sets "force_s3tc_enable" for the software GL driver as it starts: set beforehand, its
// setting replaces the value in place, where adding the variable moved the process's environment
// while a call's renderer, starting its GL driver on another thread, was reading it (a crash).
void PrepareWebEngineEnvironment()
{
    static const bool done = [] {
        if (::geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX"))
            ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        ::setenv("force_s3tc_enable", "true", 0);
        return true;
    }();
    (void)done;
}

namespace {

// One profile for every view of the process, kept in memory only (no cookies or cache on disk). The
// application object owns it, so it goes after the last view and before the engine shuts down.
QWebEngineProfile* Profile()
{
    static QWebEngineProfile* profile = [] {
        PrepareWebEngineEnvironment();
        return new QWebEngineProfile(QCoreApplication::instance());
    }();
    return profile;
}

bool SchemeIs(const QUrl& url, const char* scheme) { return url.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0; }

bool IsWeb(const QUrl& url) { return url.isValid() && (SchemeIs(url, "http") || SchemeIs(url, "https")); }

// Frames inside a page may also hold an empty document of their own.
bool IsEmptyFrameDocument(const QUrl& url)
{
    return SchemeIs(url, "about") && (url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc"));
}

// The isolated world's prelude: `velmoHost.post` forwards to the native bridge once the channel is
// connected and keeps at most a bounded number of messages until then.
QString Prelude()
{
    QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString js;
    if (channelJs.open(QIODevice::ReadOnly))
        js = QString::fromUtf8(channelJs.readAll());
    js += QStringLiteral(
              "\n(function () {\n"
              "  if (window.velmoHost) return;\n"
              "  var queue = [], host = null;\n"
              "  window.velmoHost = { post: function (name, data) {\n"
              "    var m = [String(location.href), String(name), data === undefined ? '' : String(data)];\n"
              "    if (host) host.post(m[0], m[1], m[2]);\n"
              "    else if (queue.length < %1) queue.push(m);\n"
              "  } };\n"
              "  if (typeof qt === 'undefined' || !qt.webChannelTransport) return;\n"
              "  new QWebChannel(qt.webChannelTransport, function (channel) {\n"
              "    host = channel.objects.velmoHost;\n"
              "    var q = queue; queue = [];\n"
              "    for (var i = 0; i < q.length; ++i) host.post(q[i][0], q[i][1], q[i][2]);\n"
              "  });\n"
              "})();\n")
              .arg(WebView::kMaxEarlyMessages);
    return js;
}

} // namespace

// The object the isolated world reaches as `velmoHost` through the channel.
class WebBridgeObject : public QObject {
    Q_OBJECT
public:
    explicit WebBridgeObject(WebView::Impl* impl) : m_impl(impl) {}
    Q_INVOKABLE void post(const QString& documentUrl, const QString& name, const QString& data);

private:
    WebView::Impl* m_impl;
};

class WebPage : public QWebEnginePage {
public:
    WebPage(QWebEngineProfile* profile, WebView::Impl* impl) : QWebEnginePage(profile), m_impl(impl) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // A page's console is its own business: nothing of it reaches this process's output.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    WebView::Impl* m_impl;
};

struct WebView::Impl {
    WebView* self = nullptr;
    QPointer<QWebEngineView> view;
    WebPage* page = nullptr;
    QWebChannel* channel = nullptr;
    WebBridgeObject* bridge = nullptr;
    QString userScripts;
    QUrl programUrl; // the address Navigate is loading, until its request arrives
    bool blanking = false; // Blank is loading the empty document, until its request arrives
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    void InstallScripts()
    {
        QWebEngineScriptCollection& scripts = page->scripts();
        for (const QWebEngineScript& s : scripts.find(QStringLiteral("velmo-bridge")))
            scripts.remove(s);
        QWebEngineScript script;
        script.setName(QStringLiteral("velmo-bridge"));
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(Prelude() + userScripts);
        scripts.insert(script);
    }

    void Refuse(const QUrl& url, bool mainFrame, bool byProgram)
    {
        const WebNavigation nav{FromQ(url.toString()), mainFrame, byProgram};
        if (self->onNavigationRefused)
            self->onNavigationRefused(nav);
        if (mainFrame && self->onLoadFinished)
            self->onLoadFinished(WebLoadResult{nav.url, false, 0, u"the address is not an http or https address"});
    }

    bool Accept(const QUrl& url, bool isMainFrame, bool typed)
    {
        const bool byProgram = isMainFrame && typed && !programUrl.isEmpty();
        if (byProgram)
            programUrl.clear();
        if (!IsWeb(url)) {
            if (!isMainFrame && IsEmptyFrameDocument(url))
                return true;
            if (isMainFrame && blanking && IsEmptyFrameDocument(url)) {
                blanking = false;
                return true;
            }
            Refuse(url, isMainFrame, byProgram);
            return false;
        }
        if (!self->onNavigationRequest)
            return true;
        return self->onNavigationRequest(WebNavigation{FromQ(url.toString()), isMainFrame, byProgram});
    }

    void OnLoading(const QWebEngineLoadingInfo& info)
    {
        const std::u16string url = FromQ(info.url().toString());
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            if (self->onLoadStarted)
                self->onLoadStarted(url);
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
        case QWebEngineLoadingInfo::LoadFailedStatus: {
            WebLoadResult r;
            r.url = url;
            r.ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
                r.httpStatus = info.errorCode();
            else if (info.errorDomain() != QWebEngineLoadingInfo::NoErrorDomain)
                r.netError = info.errorCode();
            // A server's error status is a failed load, as a browser control reports it.
            if (r.httpStatus >= 400)
                r.ok = false;
            if (!r.ok)
                r.error = FromQ(info.errorString().isEmpty() ? QStringLiteral("HTTP status %1").arg(r.httpStatus)
                                                             : info.errorString());
            if (self->onLoadFinished)
                self->onLoadFinished(r);
            break;
        }
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            break;
        }
    }
};

void WebBridgeObject::post(const QString& documentUrl, const QString& name, const QString& data)
{
    if (static_cast<size_t>(name.size()) + static_cast<size_t>(data.size()) > WebView::kMaxBridgeMessage)
        return;
    if (m_impl->self->onBridgeMessage)
        m_impl->self->onBridgeMessage(WebBridgeMessage{FromQ(documentUrl), FromQ(name), FromQ(data)});
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    return m_impl->Accept(url, isMainFrame, type == NavigationTypeTyped);
}

WebView::WebView(QWidget* parent) : m(std::make_unique<Impl>())
{
    m->self = this;
    QWebEngineProfile* profile = Profile();
    m->view = new QWebEngineView(parent);
    m->page = new WebPage(profile, m.get());
    m->view->setPage(m->page);
    m->view->setContextMenuPolicy(Qt::NoContextMenu);
    m->channel = new QWebChannel(m->page);
    m->bridge = new WebBridgeObject(m.get());
    m->bridge->setParent(m->channel);
    m->channel->registerObject(QStringLiteral("velmoHost"), m->bridge);
    m->page->setWebChannel(m->channel, QWebEngineScript::ApplicationWorld);
    m->InstallScripts();

    Impl* impl = m.get();
    QObject::connect(m->page, &QWebEnginePage::loadingChanged, m->page,
                     [impl](const QWebEngineLoadingInfo& info) { impl->OnLoading(info); });
    // The view knows no proxy credentials: a proxy that asks for them is answered with none, which
    // ends the load with the proxy's answer (407) rather than the engine asking again and again.
    QObject::connect(m->page, &QWebEnginePage::proxyAuthenticationRequired, m->page,
                     [](const QUrl&, QAuthenticator* authenticator, const QString&) {
                         if (authenticator)
                             *authenticator = QAuthenticator();
                     });
    QObject::connect(m->page, &QWebEnginePage::newWindowRequested, m->page, [impl](QWebEngineNewWindowRequest& r) {
        if (impl->self->onNewWindow)
            impl->self->onNewWindow(FromQ(r.requestedUrl().toString()));
    });
}

WebView::~WebView()
{
    *m->alive = false;
    // The page goes before its view; the view may already be gone with its parent widget.
    if (m->view)
        m->view->setPage(nullptr);
    delete m->page;
    delete m->view.data();
}

QWidget* WebView::Widget() const { return m->view; }

void WebView::Navigate(const std::u16string& url)
{
    const QUrl target(ToQ(url));
    if (!IsWeb(target)) {
        m->Refuse(target, true, true);
        return;
    }
    m->programUrl = target;
    m->page->load(target);
}

void WebView::Blank()
{
    m->blanking = true;
    m->programUrl.clear();
    m->page->load(QUrl(QStringLiteral("about:blank")));
}

void WebView::SetErrorPages(bool show) { m->page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, show); }

void WebView::SetAcceptDrops(bool accept)
{
    if (m->view)
        m->view->setAcceptDrops(accept);
}

std::u16string WebView::Url() const { return FromQ(m->page->url().toString()); }

void WebView::Stop() { m->page->triggerAction(QWebEnginePage::Stop); }

void WebView::SetScrollBars(bool show) { m->page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, show); }

void WebView::AddScript(const std::u16string& source)
{
    m->userScripts += ToQ(source) + QLatin1Char('\n');
    m->InstallScripts();
}

void WebView::RunJavaScript(const std::u16string& script, std::function<void(const QVariant&)> done)
{
    std::weak_ptr<bool> alive = m->alive;
    m->page->runJavaScript(ToQ(script), QWebEngineScript::MainWorld, [alive, done](const QVariant& v) {
        const auto a = alive.lock();
        if (a && *a && done)
            done(v);
    });
}

bool WebView::IsWebAddress(const std::u16string& url) { return IsWeb(QUrl(ToQ(url))); }

} // namespace win::ui

#include "WebView.moc"
