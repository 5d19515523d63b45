#include "guiutils/GuiNotifier.h"

#include "model/MsgCatalog.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

CGuiNotifierSubject& CGuiNotifierSubject::Get()
{
    static CGuiNotifierSubject* const subject = new CGuiNotifierSubject;
    return *subject;
}

namespace {
// Built before the application starts.
[[maybe_unused]] CGuiNotifierSubject& g_subject = CGuiNotifierSubject::Get();
} // namespace

void CGuiNotifierObserver::OnNotify(CEvtBase* event)
{
    // The reference goes whatever the notifier does; one failing window does not keep the others from
    // hearing the event.
    struct Release {
        CEvtBase* event;
        ~Release() { event->ReleaseObj(); }
    } release{event};
    try {
        switch (event->GetType()) {
        case CEvtLangChanged::kType:
            m_pOwner->OnLangChanged();
            break;
        case CEvtTrafficChanged::kType:
            m_pOwner->m_bTraffic.store(static_cast<const CEvtTrafficChanged*>(event)->m_bTraffic,
                                       std::memory_order_relaxed);
            m_pOwner->OnTrafficChanged();
            break;
        case CEvtDownloadEnded::kType: {
            const auto* ended = static_cast<const CEvtDownloadEnded*>(event);
            m_pOwner->OnDownloadEnded(ended->m_Id, ended->m_Path);
            break;
        }
        default:
            break;
        }
    } catch (...) {
        LogWrite(LOG_SITE("guts", LOG_ERROR), u"Unknown exception in %s", u"CGuiNotifierObserver::OnNotify()");
    }
}

CGuiNotifier::CGuiNotifier()
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        m_bTraffic = host && GetMainDlg() && host->IsCallActive();
    } catch (...) {
        m_bTraffic = false;
        LogWrite(LOG_SITE("guts", LOG_ERROR), u"CGuiNotifier::CGuiNotifier()");
    }
    m_pObserver = std::make_unique<CGuiNotifierObserver>(this);
    CGuiNotifierSubject& subject = CGuiNotifierSubject::Get();
    CriticalSectionLock guard(subject.GetLock());
    subject.Attach(m_pObserver.get());
}

CGuiNotifier::~CGuiNotifier() { Unregister(); }

void CGuiNotifier::Unregister()
{
    std::unique_ptr<CGuiNotifierObserver> observer;
    CGuiNotifierSubject& subject = CGuiNotifierSubject::Get();
    {
        CriticalSectionLock guard(subject.GetLock());
        observer = std::move(m_pObserver);
        if (observer)
            subject.Detach(observer.get());
    }
}

void CGuiNotifier::NotifyLangChanged() { CGuiNotifierSubject::Get().Notify(new CEvtLangChanged); }

void CGuiNotifier::NotifyTrafficChanged(bool traffic)
{
    CGuiNotifierSubject::Get().Notify(new CEvtTrafficChanged(traffic));
}

void CGuiNotifier::NotifyDownloadEnded(DWORD id, std::u16string_view path)
{
    CGuiNotifierSubject::Get().Notify(new CEvtDownloadEnded(id, path));
}

bool ChangeUiLanguage(int number)
{
    i18n::Locale& locale = i18n::Locale::Get();
    const bool changes = number != locale.GetLanguageNumber();
    if (!locale.SwitchLanguage(number))
        return false;
    if (changes)
        CGuiNotifier::NotifyLangChanged();
    return true;
}
