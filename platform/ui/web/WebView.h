// The embedded web view: a child widget on Qt WebEngine that shows one page at a time and tells its
// owner what the page does. Navigation goes to http and https only; any other scheme (file:, data:,
// javascript:, about: in the main frame) is refused before it loads. New windows are never opened
// inside: the request is only reported. Scripts of the owner run in an isolated world of their own,
// which alone holds the bridge object `velmoHost`; the page's own scripts cannot reach the bridge.
//
// Chromium's sandbox cannot run as root: a process running as root sets QTWEBENGINE_DISABLE_SANDBOX=1
// before its first page. A user whose kernel gives no user namespaces sets QTWEBENGINE_DISABLE_SANDBOX=1
// (Qt's own setting) in the environment. GUI thread only.
#pragma once

#include <QVariant>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace win::ui {

// Sets what the engine needs in the environment (the sandbox switch as root). Changing the environment
// races with any thread that reads it (the GL driver does, as a call's renderer starts), so the program
// calls this before it starts a thread; the first page calls it too, for programs that did not.
void PrepareWebEngineEnvironment();

struct WebNavigation {
    std::u16string url;
    bool mainFrame = true;
    // The program's own navigation (Navigate), not one the page started.
    bool byProgram = false;
};

struct WebLoadResult {
    std::u16string url;
    bool ok = false;
    // The server's HTTP status when one came (200 for a loaded page, 404...), 0 when none did (no
    // connection, a refused address).
    int httpStatus = 0;
    std::u16string error; // empty when ok
    // The engine's network error code (negative, as Chromium numbers them), 0 when none: -323 is a
    // proxy-authentication answer (407) from a server that is no proxy.
    int netError = 0;
};

// One message of the bridge: `velmoHost.post(name, data)` in the isolated world; `documentUrl` is the
// address of the document whose script posted it, as that world saw it.
struct WebBridgeMessage {
    std::u16string documentUrl;
    std::u16string name;
    std::u16string data;
};

class WebView {
public:
    // A bridge message longer than this (UTF-16 units of name and data) is dropped.
    static constexpr size_t kMaxBridgeMessage = 4u << 20;
    // Messages that a document posts before the bridge is connected wait in the page, at most this many.
    static constexpr int kMaxEarlyMessages = 64;

    explicit WebView(QWidget* parent);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    QWidget* Widget() const;

    // Loads an http or https address; any other is refused (onNavigationRefused, nothing loads).
    void Navigate(const std::u16string& url);
    // Shows the empty document "about:blank" (the one address other than http and https that the
    // program itself may load); its load is reported as any other.
    void Blank();
    // Whether the page may show the engine's own error pages (on by default).
    void SetErrorPages(bool show);
    // Whether drags may be dropped on the page (on by default).
    void SetAcceptDrops(bool accept);
    // The address of the shown document, empty before the first.
    std::u16string Url() const;
    void Stop();
    void SetScrollBars(bool show);
    // Script run in the isolated world of every main-frame document as it is created, after the
    // bridge prelude: `velmoHost.post(name, data)` sends a message to onBridgeMessage.
    void AddScript(const std::u16string& source);
    // Runs a script in the page's own world; `done` gets its value (invalid for undefined, an
    // exception or a page that went away). `done` is not called once the view is destroyed.
    void RunJavaScript(const std::u16string& script, std::function<void(const QVariant&)> done = {});

    // Navigation requests of http or https addresses, before they load; false cancels.
    std::function<bool(const WebNavigation&)> onNavigationRequest;
    // A navigation refused for its scheme; for the main frame the view then also reports a failed
    // load of that address.
    std::function<void(const WebNavigation&)> onNavigationRefused;
    std::function<void(const std::u16string& url)> onLoadStarted;
    std::function<void(const WebLoadResult&)> onLoadFinished;
    std::function<void(const std::u16string& url)> onNewWindow;
    std::function<void(const WebBridgeMessage&)> onBridgeMessage;

    // Whether the address is http or https (case-blind scheme).
    static bool IsWebAddress(const std::u16string& url);

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

} // namespace win::ui
