#include "runtime/Observer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct CountedEvt : CEvtBase {
    explicit CountedEvt(int* deaths = nullptr, WORD type = 7) : deaths(deaths), type(type) {}
    ~CountedEvt() override
    {
        if (deaths)
            ++*deaths;
    }
    WORD GetType() const override { return type; }
    int* deaths;
    WORD type;
};

// Records who heard what, and runs an optional action inside the notification.
struct Recorder : CObserver {
    Recorder(std::vector<int>* log, int id) : log(log), id(id) {}
    ~Recorder() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        log->push_back(id);
        lastRefs = e->RefCountObj();
        lastSubject = e->GetSubject();
        // The action may destroy this observer: nothing of it is touched afterwards.
        std::function<void()> act = action;
        CObserver::OnNotify(e);
        if (act)
            act();
    }
    std::vector<int>* log;
    int id;
    LONG lastRefs = 0;
    CSubject* lastSubject = nullptr;
    std::function<void()> action;
};

} // namespace

TEST(CEvtBase, BaseTypeIs65535)
{
    CObjPtr<CEvtBase> e(new CEvtBase);
    EXPECT_EQ(e->GetType(), 65535);
    EXPECT_EQ(e->GetSubject(), nullptr);
}

TEST(CSubject, AttachesOnceDeliversInOrderWithOwnReference)
{
    std::vector<int> log;
    CSubject subject;
    Recorder a(&log, 1), b(&log, 2), c(&log, 3);
    EXPECT_TRUE(subject.Attach(&b));
    EXPECT_TRUE(subject.Attach(&a));
    EXPECT_FALSE(subject.Attach(&b)) << "attached once";
    EXPECT_FALSE(subject.Attach(nullptr));
    EXPECT_TRUE(subject.Attach(&c));
    EXPECT_EQ(subject.GetObserverCount(), 3u);

    int deaths = 0;
    CObjPtr<CEvtBase> e(new CountedEvt(&deaths));
    subject.Notify(e.Get());
    EXPECT_EQ(log, (std::vector<int>{2, 1, 3}));
    // The caller's reference, Notify's own and the observer's.
    EXPECT_EQ(a.lastRefs, 3);
    EXPECT_EQ(a.lastSubject, &subject);
    EXPECT_EQ(e->RefCountObj(), 1) << "every observer's reference was released";

    EXPECT_TRUE(subject.Detach(&a));
    EXPECT_FALSE(subject.Detach(&a));
    log.clear();
    subject.SetMute(true);
    subject.Notify(e.Get());
    EXPECT_TRUE(log.empty()) << "a muted subject delivers nothing";
    subject.SetMute(false);
    subject.Notify(e.Get());
    EXPECT_EQ(log, (std::vector<int>{2, 3}));

    // An event nobody holds is freed when Notify returns.
    subject.Notify(new CountedEvt(&deaths));
    EXPECT_EQ(deaths, 1);
}

TEST(CSubject, ChangesInsideNotificationTakeEffectSafely)
{
    std::vector<int> log;
    CSubject subject;
    auto a = std::make_unique<Recorder>(&log, 1);
    auto b = std::make_unique<Recorder>(&log, 2);
    auto c = std::make_unique<Recorder>(&log, 3);
    Recorder late(&log, 4);
    subject.Attach(a.get());
    subject.Attach(b.get());
    subject.Attach(c.get());
    // a destroys itself, detaches c before its turn and attaches late, which hears only the next event.
    Recorder* cRaw = c.get();
    a->action = [&] {
        subject.Detach(cRaw);
        subject.Attach(&late);
        a.reset();
    };
    // b notifies again from inside: the lock is re-entrant.
    int nested = 0;
    b->action = [&] {
        if (nested++ == 0)
            subject.Notify(new CountedEvt);
    };
    subject.Notify(new CountedEvt);
    // Outer: a(1), b(2) -> inner: b(2), late(4) ... c was detached before its turn.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 2, 4}));
    EXPECT_EQ(subject.GetObserverCount(), 2u);

    log.clear();
    subject.Notify(new CountedEvt);
    EXPECT_EQ(log, (std::vector<int>{2, 4}));
}

TEST(CSubject, ObserverAndSubjectOutliveEachOther)
{
    std::vector<int> log;
    Recorder survivor(&log, 1);
    {
        CSubject s1;
        s1.Attach(&survivor);
        auto gone = std::make_unique<Recorder>(&log, 2);
        s1.Attach(gone.get());
        gone.reset(); // detached by its destructor
        EXPECT_EQ(s1.GetObserverCount(), 1u);
    }
    // The subject went first; the observer's destructor must not reach it.
    CSubject s2;
    s2.Attach(&survivor);
    auto s3 = std::make_unique<CSubject>();
    s3->Attach(&survivor);
    // A subject destroyed by its own observer during a notification.
    survivor.action = [&] { s3.reset(); };
    s3->Notify(new CountedEvt);
    EXPECT_EQ(s3, nullptr);
    survivor.action = nullptr;
    survivor.DetachAll();
    EXPECT_EQ(s2.GetObserverCount(), 0u);
}

// Two threads notify while two others attach, detach and destroy observers. Run under ThreadSanitizer
// this finds unguarded links; under any build it checks that every delivered reference is released.
TEST(CSubject, NotifyFromTwoThreadsWhileObserversComeAndGo)
{
    struct Counter : CObserver {
        explicit Counter(std::atomic<int>* heard) : heard(heard) {}
        ~Counter() override { DetachAll(); }
        void OnNotify(CEvtBase* e) override
        {
            heard->fetch_add(1, std::memory_order_relaxed);
            CObserver::OnNotify(e);
        }
        std::atomic<int>* heard;
    };

    CSubject subject;
    std::atomic<int> heard{0};
    Counter steady(&heard);
    subject.Attach(&steady);
    constexpr int kRounds = 400;

    std::vector<std::thread> threads;
    std::atomic<int> notified{0};
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CObjPtr<CEvtBase> e(new CountedEvt);
                subject.Notify(e.Get());
                EXPECT_EQ(e->RefCountObj(), 1);
                notified.fetch_add(1);
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                auto o = std::make_unique<Counter>(&heard);
                subject.Attach(o.get());
                if (i % 2)
                    subject.Detach(o.get());
                // else the destructor detaches
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(notified.load(), 2 * kRounds);
    EXPECT_GE(heard.load(), 2 * kRounds) << "the steady observer heard every event";
    EXPECT_EQ(subject.GetObserverCount(), 1u);
}
