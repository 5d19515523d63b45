// The application-wide GUI notifier: a window that holds a CGuiNotifier hears when the UI language
// changed, when call traffic started or stopped, and when a download ended, through its virtual
// operations. Behind it is one process-wide subject and one observer per notifier.
#pragma once

#include "runtime/Observer.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

// The UI language changed.
class CEvtLangChanged final : public CEvtOfType<EvtId::CEvtLangChanged> {};

// Call traffic started (a call window opened) or stopped.
class CEvtTrafficChanged final : public CEvtOfType<EvtId::CEvtTrafficChanged> {
public:
    explicit CEvtTrafficChanged(bool traffic) : m_bTraffic(traffic) {}
    const bool m_bTraffic;
};

// A download ended: the file written, and the id of the download.
class CEvtDownloadEnded final : public CEvtOfType<EvtId::CEvtDownloadEnded> {
public:
    CEvtDownloadEnded(DWORD id, std::u16string_view path) : m_Path(path), m_Id(id) {}
    const std::u16string m_Path;
    const DWORD m_Id;
};

// The one subject behind every notifier. Never destroyed, so that notifiers living until the end of
// the process can still leave it.
class CGuiNotifierSubject final : public CSubject {
public:
    static CGuiNotifierSubject& Get();

private:
    CGuiNotifierSubject() = default;
};

class CGuiNotifier;

// A notifier's observer: hands the three events to its notifier.
class CGuiNotifierObserver final : public CObserver {
public:
    explicit CGuiNotifierObserver(CGuiNotifier* owner) : m_pOwner(owner) {}
    void OnNotify(CEvtBase* event) override;

private:
    CGuiNotifier* const m_pOwner;
};

// Base of the windows that take part. Notifications arrive on the sender's thread under the subject's
// lock: language and traffic on the GUI thread, a download's end on the download worker, so an
// OnDownloadEnded override posts its work to the GUI thread (PostGuiTask) before it touches a window.
// A class that overrides OnDownloadEnded calls Unregister first in its own destructor, so that no
// notification reaches it while its parts go.
class CGuiNotifier {
public:
    // Starts with the traffic on when the main window says a call is active.
    CGuiNotifier();
    virtual ~CGuiNotifier();
    CGuiNotifier(const CGuiNotifier&) = delete;
    CGuiNotifier& operator=(const CGuiNotifier&) = delete;

    virtual void OnLangChanged() {}
    // The traffic flag already holds the new value.
    virtual void OnTrafficChanged() {}
    virtual void OnDownloadEnded(DWORD id, const std::u16string& path) {}

    // Whether call traffic is on.
    bool IsTrafficOn() const { return m_bTraffic.load(std::memory_order_relaxed); }

    // Leaves the subject (waiting for a notification running on another thread) and deletes the
    // observer; nothing more is heard afterwards. The destructor does it when the class has not.
    void Unregister();

    static void NotifyLangChanged();
    static void NotifyTrafficChanged(bool traffic);
    // Any thread.
    static void NotifyDownloadEnded(DWORD id, std::u16string_view path);

private:
    friend class CGuiNotifierObserver;
    std::unique_ptr<CGuiNotifierObserver> m_pObserver; // under the subject's lock
    std::atomic<bool> m_bTraffic{false};
};

// Switches the UI language to the language number and tells every notifier. True at once, telling
// nobody, when the number is the one in force; false when the catalogues cannot switch.
bool ChangeUiLanguage(int number);
