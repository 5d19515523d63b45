#include "guidlgs/EventBrowser.h"

#include "model/GlobalParams.h"
#include "platform/ui/web/WebView.h"
#include "runtime/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <exception>

namespace {

// Posted by a page to itself behind each message to its owner: the owner, on the same thread, has
// taken every message posted before it.
constexpr UINT WM_PAGE_EVENT_DELIVERED = WM_APP + 0x1B0;
constexpr HRESULT kScriptException = static_cast<HRESULT>(0x80020009); // DISP_E_EXCEPTION

QString EventBrowserToQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string EventBrowserFromQ(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

// Scheme, host and port; empty for an address that has no web origin.
QString Origin(const std::u16string& address)
{
    const QUrl url(EventBrowserToQ(address));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return {};
    return scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

// The click watcher of the isolated world: a click on an element of a bound id (or inside one) sends
// the element's value, the asked-for attributes and the asked-for values of other elements.
constexpr char16_t kBindingsScript[] =
    u"(function () {\n"
    u"  var binds = %1;\n"
    u"  function val(el) {\n"
    u"    if (!el) return '';\n"
    u"    if (typeof el.value === 'string') return el.value;\n"
    u"    var a = el.getAttribute('value'); return a === null ? '' : String(a);\n"
    u"  }\n"
    u"  document.addEventListener('click', function (e) {\n"
    u"    var el = e.target;\n"
    u"    while (el && !(el.id && Object.prototype.hasOwnProperty.call(binds, el.id))) el = el.parentElement;\n"
    u"    if (!el) return;\n"
    u"    var b = binds[el.id], v = { value: val(el) };\n"
    u"    b[0].forEach(function (a) { var x = el.getAttribute(a); v['@' + a] = x === null ? '' : String(x); });\n"
    u"    b[1].forEach(function (id) { v['#' + id] = val(document.getElementById(id)); });\n"
    u"    velmoHost.post('element', JSON.stringify({ id: el.id, v: v }));\n"
    u"  }, true);\n"
    u"})();\n";

} // namespace

BEGIN_MESSAGE_MAP(CEventBrowser, win::ui::Window)
ON_MESSAGE(WM_PAGE_EVENT_DELIVERED, &CEventBrowser::OnEventDelivered)
ON_WM_SIZE()
END_MESSAGE_MAP()

CEventBrowser::CEventBrowser(win::ui::Window* owner, std::u16string address, int kind)
    : m_hOwner(owner ? owner->GetSafeHwnd() : nullptr), m_sAddress(std::move(address)), m_nKind(kind)
{
}

CEventBrowser::~CEventBrowser() { m_pView.reset(); }

BOOL CEventBrowser::Create(win::ui::Window* parent)
{
    if (m_pView)
        return FALSE;
    setParent(parent);
    m_pView = std::make_unique<win::ui::WebView>(this);
    m_pView->onNavigationRequest = [this](const win::ui::WebNavigation& n) {
        const std::u16string current = m_pView->Url();
        return OnNavigationRequest(n.url, n.byProgram || IsTrustedDocument(current));
    };
    m_pView->onNavigationRefused = [](const win::ui::WebNavigation& n) {
        // The address itself may carry a token: it is not logged.
        LogWrite(LOG_SITE("guts", LOG_WARNING),
                 u"CEventBrowser::OnBeforeNavigate() - refused a navigation that is not http or https (%s frame)",
                 n.mainFrame ? u"main" : u"inner");
    };
    m_pView->onLoadFinished = [this](const win::ui::WebLoadResult& r) { OnLoadFinished(r); };
    m_pView->onBridgeMessage = [this](const win::ui::WebBridgeMessage& m) { OnBridgeMessage(m); };
    if (!m_bindings.empty())
        m_pView->AddScript(BindingsScript());
    const RECT rc = GetClientRect();
    m_pView->Widget()->setGeometry(0, 0, rc.right - rc.left, rc.bottom - rc.top);
    show();
    Navigate(m_sAddress);
    return TRUE;
}

void CEventBrowser::Navigate(const std::u16string& address)
{
    m_sAddress = address;
    m_bFailed = false;
    if (m_pView)
        m_pView->Navigate(address);
}

std::u16string CEventBrowser::GetLocationURL() const { return m_pView ? m_pView->Url() : std::u16string(); }

void CEventBrowser::SetScrollBars(bool show)
{
    if (m_pView)
        m_pView->SetScrollBars(show);
}

HRESULT CEventBrowser::ExecuteJSFunction(const std::u16string& name, const CJsArg* args, int count,
                                         std::function<void(bool, const std::u16string&)> result)
{
    const std::optional<std::u16string> call = MakeJsCall(name, args, count);
    const HRESULT hr = !call ? E_INVALIDARG : !m_pView ? E_FAIL : S_OK;
    if (FAILED(hr)) {
        LogWrite(LOG_SITE("guts", LOG_ERROR), u"CEventBrowser::ExecuteJSFunction() - %s FAILED!!! - HRESULT is : 0x%x",
                 name.c_str(), static_cast<unsigned>(hr));
        return hr;
    }
    // The call text ends with ");": run it as the body of a guarded function that hands back whether
    // it ran and its value.
    const std::u16string script = u"(function () { try { var r = (function () { return " +
                                  call->substr(0, call->size() - 1) +
                                  u"; })(); return [true, r === undefined || r === null ? '' : String(r)]; }"
                                  u" catch (e) { return [false, '']; } })()";
    m_pView->RunJavaScript(script, [name, result](const QVariant& v) {
        const QVariantList answer = v.toList();
        const bool ran = answer.size() == 2 && answer[0].toBool();
        if (ran)
            LogWrite(LOG_SITE("guts", LOG_INFO), u"CEventBrowser::ExecuteJSFunction() - %s SUCCEEDED!!!", name.c_str());
        else
            LogWrite(LOG_SITE("guts", LOG_ERROR), u"CEventBrowser::ExecuteJSFunction() - %s FAILED!!! - HRESULT is : 0x%x",
                     name.c_str(), static_cast<unsigned>(kScriptException));
        if (result)
            result(ran, ran ? EventBrowserFromQ(answer[1].toString()) : std::u16string());
    });
    return S_OK;
}

void CEventBrowser::BindElement(const std::u16string& id, ElementHandler handler, std::vector<std::u16string> attributes,
                                std::vector<std::u16string> otherValues)
{
    m_bindings.push_back(Binding{id, std::move(handler), std::move(attributes), std::move(otherValues)});
}

bool CEventBrowser::CanPost()
{
    if (m_nPending < kMaxPendingEvents)
        return true;
    if (m_nPending == kMaxPendingEvents) {
        LogWrite(LOG_SITE("guts", LOG_WARNING),
                 u"CEventBrowser::PostToOwner() - %d page events wait at the owner, later ones are dropped", m_nPending);
        ++m_nPending; // logged once until the owner catches up
    }
    return false;
}

bool CEventBrowser::PostToOwner(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!CanPost() || !PostMessageW(m_hOwner, message, wParam, lParam))
        return false;
    ++m_nPending;
    PostMessage(WM_PAGE_EVENT_DELIVERED);
    return true;
}

bool CEventBrowser::PostPayloadToOwner(UINT message, WPARAM wParam, std::shared_ptr<void> payload)
{
    if (!CanPost() || !win::PostMessagePayload(m_hOwner, message, wParam, std::move(payload)))
        return false;
    ++m_nPending;
    PostMessage(WM_PAGE_EVENT_DELIVERED);
    return true;
}

LRESULT CEventBrowser::OnEventDelivered(WPARAM, LPARAM)
{
    if (m_nPending > kMaxPendingEvents)
        m_nPending = kMaxPendingEvents;
    if (m_nPending > 0)
        --m_nPending;
    return 0;
}

void CEventBrowser::OnSize(UINT, int cx, int cy)
{
    if (m_pView)
        m_pView->Widget()->setGeometry(0, 0, cx, cy);
}

bool CEventBrowser::IsTrustedDocument(const std::u16string& url) const
{
    const QString origin = Origin(m_sAddress);
    return !origin.isEmpty() && Origin(url) == origin;
}

void CEventBrowser::OnLoadFinished(const win::ui::WebLoadResult& r)
{
    if (!r.ok) {
        m_bFailed = true;
        LogWrite(LOG_SITE("guts", LOG_WARNING), u"CEventBrowser::OnNavigateError() - page kind %d failed to load (HTTP status %d)",
                 m_nKind, r.httpStatus);
        PostToOwner(WM_BROWSER_NAVIGATE_ERROR, static_cast<WPARAM>(m_nKind));
        return;
    }
    if (!r.url.empty() && !m_bFailed)
        PostToOwner(WM_BROWSER_PAGE_LOADED, static_cast<WPARAM>(m_nKind));
}

void CEventBrowser::OnBridgeMessage(const win::ui::WebBridgeMessage& m)
{
    if (m.name != u"element" || !m_pView)
        return;
    if (!IsTrustedDocument(m.documentUrl) || !IsTrustedDocument(m_pView->Url())) {
        LogWrite(LOG_SITE("guts", LOG_WARNING), u"CEventBrowser::OnElementEvent() - ignored an event of a document of another origin");
        return;
    }
    const std::optional<CPageElementEvent> e = ParsePageElementEvent(m.data);
    if (!e)
        return;
    for (const Binding& b : m_bindings) {
        if (b.id != e->id)
            continue;
        try {
            b.handler(*e);
        } catch (const std::exception&) {
            LogWrite(LOG_SITE("guts", LOG_ERROR), u"Unknown exception in %s", u"CEventBrowser::OnElementEvent()");
        }
        return;
    }
}

bool CEventBrowser::OnNavigationRequest(const std::u16string& url, bool trusted)
{
    if (m_nKind != PAGE_KIND_WATCH_TOGETHER_PLAYER && m_nKind != PAGE_KIND_SHARED_AD)
        return true;
    const CAdNavigation ad = ParseAdNavigation(url);
    if (m_nKind == PAGE_KIND_SHARED_AD)
        return !(ad.campaign || ad.complete || ad.shared);
    if (!trusted)
        return true; // a document of another origin drives nothing
    if (ad.campaign) {
        InCallAdParams& params = CGlobalParams::GetInstance()->m_InCallAd;
        params.m_sAdCampaignId = ad.campaignId;
        if (!ad.campaignId.empty()) {
            params.m_sBannerSrc.clear();
            params.m_sBackgroundImageSrc.clear();
            params.m_sBackgroundImageTarget.clear();
        }
        if (ad.bannerSrc)
            params.m_sBannerSrc = *ad.bannerSrc;
        if (ad.backgroundImageSrc)
            params.m_sBackgroundImageSrc = *ad.backgroundImageSrc;
        if (ad.backgroundImageTarget)
            params.m_sBackgroundImageTarget = *ad.backgroundImageTarget;
        if (!ad.campaignId.empty() && ad.backgroundImageSrc && ad.backgroundImageTarget)
            PostToOwner(WM_AD_STARTED);
        return !(ad.bannerSrc || ad.backgroundImageSrc || ad.backgroundImageTarget);
    }
    if (ad.shared) {
        PostToOwner(WM_AD_STATUS, 0);
        return false;
    }
    if (ad.complete) {
        PostToOwner(WM_AD_STATUS, 1);
        return false;
    }
    if (ad.fallback)
        PostToOwner(WM_AD_NONE);
    return true;
}

std::u16string CEventBrowser::BindingsScript() const
{
    QJsonObject table;
    for (const Binding& b : m_bindings) {
        QJsonArray attributes, others;
        for (const auto& a : b.attributes)
            attributes.append(EventBrowserToQ(a));
        for (const auto& o : b.otherValues)
            others.append(EventBrowserToQ(o));
        table.insert(EventBrowserToQ(b.id), QJsonArray{attributes, others});
    }
    const QString json = QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact));
    return EventBrowserFromQ(QString::fromUtf16(kBindingsScript).arg(json));
}
