#include "platform/ui/QtLoop.h"

#include "platform/ui/KeyInput.h"

#include "platform/threads/MsgQueue.h"
#include "platform/threads/ThreadRecord.h"
#include "platform/threads/Tick.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace win::ui {

struct QtLoop::Impl {
    // The GUI thread's object that owns the timers and the socket notifiers.
    class Receiver : public QObject {
    public:
        explicit Receiver(Impl* impl) : m_impl(impl) {}

    protected:
        void timerEvent(QTimerEvent* e) override { m_impl->DeliverTimer(e->timerId()); }

    private:
        Impl* m_impl;
    };

    struct Target {
        std::u16string className;
        UINT message = 0;
        std::shared_ptr<WakeHandler> onWake;
    };
    using TimerKey = std::pair<WakeId, UINT_PTR>;
    struct Timer {
        int qtId = 0;
        std::shared_ptr<TimerHandler> onTimer;
    };

    // Runs the wakes queued so far, oldest first, one at a time from the shared queue, so that a
    // nested loop run by a handler keeps the posting order; wakes posted meanwhile wait for the
    // next round (their doorbell rings again).
    void DeliverWakes()
    {
        uint64_t rings = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &rings, sizeof rings);
        size_t count = 0;
        {
            std::lock_guard g(lock);
            count = pendingWakes.size();
        }
        for (; count > 0; --count) {
            std::shared_ptr<WakeHandler> handler;
            {
                std::lock_guard g(lock);
                if (pendingWakes.empty())
                    return; // a nested round took them
                const WakeId id = pendingWakes.front();
                pendingWakes.pop_front();
                auto it = targets.find(id);
                if (it == targets.end())
                    continue; // the target went away while the wake was queued
                handler = it->second.onWake;
            }
            if (handler && *handler)
                (*handler)();
        }
    }

    void DeliverTimer(int qtId)
    {
        if (qtId == recordTimerId) {
            receiver->killTimer(recordTimerId);
            recordTimerId = 0;
            record->RunApcs();
            return;
        }
        if (auto it = limitTimers.find(qtId); it != limitTimers.end()) {
            *it->second = true;
            return;
        }
        auto it = timerByQtId.find(qtId);
        if (it == timerByQtId.end())
            return;
        const TimerKey key = it->second;
        std::shared_ptr<TimerHandler> handler = timers[key].onTimer; // may kill itself
        if (handler && *handler)
            (*handler)(key.second);
    }

    void RemoveTimer(std::map<TimerKey, Timer>::iterator it)
    {
        receiver->killTimer(it->second.qtId);
        timerByQtId.erase(it->second.qtId);
        timers.erase(it);
    }

    void PumpMessages()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!msg.sent && filter) {
                MessageFilter f = filter; // it may replace itself
                if (f(msg))
                    continue;
            }
            DispatchMessageW(&msg);
        }
    }

    void DeliverFd(WatchId id)
    {
        auto it = watches.find(id);
        if (it == watches.end())
            return;
        std::shared_ptr<FdHandler> handler = it->second.onReady; // the handler may end its watch
        ++fdDepth;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{fdDepth};
        if (handler && *handler)
            (*handler)();
    }

    // Notifiers of ended watches: one may be the sender whose signal is running, so they are freed
    // only outside every descriptor handler.
    void FreeRetired()
    {
        if (fdDepth == 0)
            retired.clear();
    }

    // Keeps a Qt timer due no later than the thread's earliest waitable timer.
    void ArmRecordTimer()
    {
        const DWORD delay = record->NextTimerDelay();
        if (delay == INFINITE) {
            if (recordTimerId) {
                receiver->killTimer(recordTimerId);
                recordTimerId = 0;
            }
            return;
        }
        const int64_t due = TickCount64() + delay;
        if (recordTimerId && recordDue <= due)
            return;
        if (recordTimerId)
            receiver->killTimer(recordTimerId);
        recordTimerId = receiver->startTimer(static_cast<int>(delay), Qt::PreciseTimer);
        recordDue = due;
    }

    // Calls the idle handler once; true when it asks for more.
    bool CallIdle()
    {
        if (!idle || inIdle)
            return false;
        IdleHandler handler = idle; // it may replace itself
        inIdle = true;
        bool more = false;
        try {
            more = handler(idleCount++);
        } catch (...) {
            inIdle = false;
            throw;
        }
        inIdle = false;
        if (!more)
            idleCount = 0;
        return more;
    }

    // Follows the thread's poll source (the socket reactor), which may come and go while the loop runs.
    void WatchPollSource()
    {
        const int fd = record->PollSourceFd();
        if (fd == pollFd)
            return;
        pollNotifier.reset();
        pollFd = fd;
        if (fd < 0)
            return;
        pollNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        Impl* impl = this;
        QObject::connect(pollNotifier.get(), &QSocketNotifier::activated, receiver.get(),
                         [impl] { impl->record->RunApcs(); });
    }

    // Before the loop waits: the thread's timers and poll source are followed.
    void BeforeWait()
    {
        FreeRetired();
        WatchPollSource();
        ArmRecordTimer();
    }

    void OnAboutToBlock()
    {
        BeforeWait();
        // Inside RunUntil the idle spell is run by RunUntil itself, which then asks `done` again.
        if (runDepth > 0)
            return;
        if (CallIdle())
            dispatcher->wakeUp(); // do not block: come round and ask again
        BeforeWait();
    }

    DWORD threadId = 0;
    std::shared_ptr<ThreadRecord> record;
    QAbstractEventDispatcher* dispatcher = nullptr;
    std::unique_ptr<Receiver> receiver;
    std::unique_ptr<QSocketNotifier> apcNotifier;
    std::unique_ptr<QSocketNotifier> msgNotifier;
    std::unique_ptr<QSocketNotifier> pollNotifier;
    int pollFd = -1;
    QMetaObject::Connection blockConnection;

    std::mutex lock; // guards targets, nextTarget and pendingWakes: PostWake uses them from any thread
    std::map<WakeId, Target> targets;
    WakeId nextTarget = 0;
    // Wakes travel from the posting thread to the GUI thread through this queue, under `lock`, and
    // an eventfd rings the GUI thread's notifier; no object of the poster's is handed to Qt.
    std::deque<WakeId> pendingWakes;
    int wakeFd = -1;
    std::unique_ptr<QSocketNotifier> wakeNotifier;

    std::map<TimerKey, Timer> timers;
    std::map<int, TimerKey> timerByQtId;
    UINT_PTR nextThreadTimerId = 0x7000;
    std::map<int, bool*> limitTimers;
    int recordTimerId = 0;
    int64_t recordDue = 0;

    struct Watch {
        std::unique_ptr<QSocketNotifier> notifier;
        std::shared_ptr<FdHandler> onReady;
    };
    std::map<WatchId, Watch> watches;
    WatchId nextWatch = 0;
    std::vector<std::unique_ptr<QSocketNotifier>> retired;
    int fdDepth = 0;
    MessageFilter filter;
    // Key presses reach the filter before any window, as queued key messages do.
    std::unique_ptr<QObject> keyWatch;

    IdleHandler idle;
    LONG idleCount = 0;
    bool inIdle = false;
    int runDepth = 0;
};

void QtLoop::EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "velmo";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

QtLoop::QtLoop() : m(std::make_unique<Impl>())
{
    if (!QCoreApplication::instance())
        throw std::logic_error("QtLoop needs a Qt application object");
    {
        QEventLoop ensureDispatcher; // a thread gets its dispatcher with its first event loop
    }
    m->dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!m->dispatcher)
        throw std::logic_error("QtLoop: the thread has no Qt event dispatcher");
    m->threadId = GetCurrentThreadId();
    m->record = CurrentThreadRecord();
    m->receiver = std::make_unique<Impl::Receiver>(m.get());

    Impl* impl = m.get();
    m->apcNotifier = std::make_unique<QSocketNotifier>(m->record->ApcWakeFd(), QSocketNotifier::Read);
    QObject::connect(m->apcNotifier.get(), &QSocketNotifier::activated, m->receiver.get(),
                     [impl] { impl->record->RunApcs(); });
    m->msgNotifier = std::make_unique<QSocketNotifier>(m->record->MsgWakeFd(), QSocketNotifier::Read);
    QObject::connect(m->msgNotifier.get(), &QSocketNotifier::activated, m->receiver.get(),
                     [impl] { impl->PumpMessages(); });
    m->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m->wakeFd < 0)
        throw std::runtime_error("QtLoop: eventfd failed");
    m->wakeNotifier = std::make_unique<QSocketNotifier>(m->wakeFd, QSocketNotifier::Read);
    QObject::connect(m->wakeNotifier.get(), &QSocketNotifier::activated, m->receiver.get(),
                     [impl] { impl->DeliverWakes(); });
    m->WatchPollSource();
    m->keyWatch = WatchKeyPresses([impl](MSG& msg) {
        MessageFilter f = impl->filter; // it may replace itself
        return f && f(msg);
    });
    m->blockConnection = QObject::connect(m->dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                          m->receiver.get(), [impl] { impl->OnAboutToBlock(); });
}

QtLoop::~QtLoop()
{
    m->keyWatch.reset();
    QObject::disconnect(m->blockConnection);
    while (!m->timers.empty())
        m->RemoveTimer(m->timers.begin());
    if (m->recordTimerId)
        m->receiver->killTimer(m->recordTimerId);
    m->watches.clear();
    m->retired.clear();
    m->apcNotifier.reset();
    m->msgNotifier.reset();
    m->pollNotifier.reset();
    m->wakeNotifier.reset();
    {
        std::lock_guard g(m->lock);
        m->targets.clear();
        m->pendingWakes.clear(); // wakes still queued are dropped
    }
    ::close(m->wakeFd);
    m->receiver.reset();
    if (ProcessGuiLoop() == this)
        SetProcessGuiLoop(nullptr);
}

WakeId QtLoop::CreateWakeTarget(const WCHAR* className, UINT message, WakeHandler onWake)
{
    Impl::Target t;
    t.className = className ? className : u"";
    t.message = message;
    t.onWake = std::make_shared<WakeHandler>(std::move(onWake));
    std::lock_guard g(m->lock);
    const WakeId id = ++m->nextTarget;
    m->targets.emplace(id, std::move(t));
    return id;
}

void QtLoop::DestroyWakeTarget(WakeId target)
{
    for (auto it = m->timers.lower_bound({target, 0}); it != m->timers.end() && it->first.first == target;) {
        auto next = std::next(it);
        m->RemoveTimer(it);
        it = next;
    }
    std::shared_ptr<WakeHandler> dying; // released outside the lock
    std::lock_guard g(m->lock);
    if (auto it = m->targets.find(target); it != m->targets.end()) {
        dying = std::move(it->second.onWake);
        m->targets.erase(it);
    }
}

bool QtLoop::PostWake(WakeId target)
{
    {
        std::lock_guard g(m->lock);
        if (!m->targets.count(target))
            return false;
        m->pendingWakes.push_back(target);
    }
    const uint64_t ring = 1;
    return ::write(m->wakeFd, &ring, sizeof ring) == static_cast<ssize_t>(sizeof ring);
}

UINT_PTR QtLoop::SetTimer(WakeId target, UINT_PTR id, UINT elapse, TimerHandler onTimer)
{
    if (target != 0) {
        std::lock_guard g(m->lock);
        if (!m->targets.count(target))
            return 0;
    } else if (id == 0) {
        do
            id = ++m->nextThreadTimerId;
        while (id == 0 || m->timers.count({0, id}));
    }
    const Impl::TimerKey key{target, id};
    if (auto it = m->timers.find(key); it != m->timers.end())
        m->RemoveTimer(it);
    // A period past the longest Qt's timer takes (0x7FFFFFFF ms) waits that longest, as a window timer
    // does; no period fires at once.
    constexpr UINT kLongest = 0x7FFFFFFF;
    const int qtId = m->receiver->startTimer(static_cast<int>(std::clamp<UINT>(elapse, 1, kLongest)));
    if (qtId == 0)
        return 0;
    m->timers[key] = Impl::Timer{qtId, std::make_shared<TimerHandler>(std::move(onTimer))};
    m->timerByQtId[qtId] = key;
    return id;
}

bool QtLoop::KillTimer(WakeId target, UINT_PTR id)
{
    auto it = m->timers.find({target, id});
    if (it == m->timers.end())
        return false;
    m->RemoveTimer(it);
    return true;
}

void QtLoop::SetIdleHandler(IdleHandler onIdle)
{
    m->idle = std::move(onIdle);
    m->idleCount = 0;
}

WatchId QtLoop::WatchFd(int fd, FdHandler onReady)
{
    if (fd < 0)
        return 0;
    Impl::Watch w;
    w.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    if (!w.notifier->isValid())
        return 0;
    w.onReady = std::make_shared<FdHandler>(std::move(onReady));
    const WatchId id = ++m->nextWatch;
    Impl* impl = m.get();
    QObject::connect(w.notifier.get(), &QSocketNotifier::activated, m->receiver.get(),
                     [impl, id] { impl->DeliverFd(id); });
    m->watches.emplace(id, std::move(w));
    return id;
}

void QtLoop::UnwatchFd(WatchId watch)
{
    auto it = m->watches.find(watch);
    if (it == m->watches.end())
        return;
    it->second.notifier->setEnabled(false);
    m->retired.push_back(std::move(it->second.notifier));
    m->watches.erase(it);
    m->FreeRetired();
}

void QtLoop::SetMessageFilter(MessageFilter filter) { m->filter = std::move(filter); }

IGuiLoop::MessageFilter QtLoop::GetMessageFilter() const { return m->filter; }

bool QtLoop::IsGuiThread() const { return GetCurrentThreadId() == m->threadId; }

bool QtLoop::RunUntil(const std::function<bool()>& done, DWORD limit)
{
    bool expired = false;
    int limitTimer = 0;
    if (limit != INFINITE) {
        limitTimer = m->receiver->startTimer(static_cast<int>(std::min<DWORD>(limit, 0x7FFFFFFF)));
        m->limitTimers[limitTimer] = &expired;
    }
    ++m->runDepth;
    struct Leave {
        Impl* m;
        int timer;
        ~Leave()
        {
            --m->runDepth;
            if (timer) {
                m->receiver->killTimer(timer);
                m->limitTimers.erase(timer);
            }
        }
    } leave{m.get(), limitTimer};
    for (;;) {
        if (expired)
            return false;
        if (done())
            return true;
        if (m->dispatcher->processEvents(QEventLoop::AllEvents))
            continue; // something ran: ask again before idling
        if (m->CallIdle())
            continue;
        if (done())
            return true;
        m->BeforeWait();
        m->dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

} // namespace win::ui
