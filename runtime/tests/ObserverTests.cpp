#include "runtime/Observer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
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

// The model's edge cases that the tests above leave open: when link records go, and what an exception
// leaving an observer does to the subject.
TEST(CSubject, DetachedLinksGoWhenTheOutermostNotificationEnds)
{
    std::vector<int> log;
    {
        // Nobody listening: the sender is set, and the event goes with its sender's reference.
        CSubject subject;
        int deaths = 0;
        CObjPtr<CEvtBase> e(new CountedEvt(&deaths));
        subject.Notify(e.Get());
        EXPECT_EQ(e->GetSubject(), &subject);
        EXPECT_EQ(deaths, 0);
        e = nullptr;
        EXPECT_EQ(deaths, 1);
    }
    {
        // B detaches C: C's record stays until the notification ends, then goes.
        CSubject subject;
        Recorder a(&log, 1), b(&log, 2), c(&log, 3);
        subject.Attach(&a);
        subject.Attach(&b);
        subject.Attach(&c);
        size_t linksDuring = 0;
        b.action = [&] {
            subject.Detach(&c);
            linksDuring = subject.GetLinkCount();
        };
        subject.Notify(new CountedEvt);
        EXPECT_EQ(log, (std::vector<int>{1, 2}));
        EXPECT_EQ(linksDuring, 3u) << "not freed while the walk may still reach it";
        EXPECT_EQ(subject.GetLinkCount(), 2u);
    }
    {
        // An observer destroyed in its own notification: no link of it outlives the notification, in
        // any of the subjects it watched.
        CSubject s1, s2, s3;
        log.clear();
        auto gone = std::make_unique<Recorder>(&log, 1);
        Recorder after(&log, 2);
        for (CSubject* s : {&s1, &s2, &s3})
            s->Attach(gone.get());
        s2.Attach(&after);
        gone->action = [&] { gone.reset(); };
        s2.Notify(new CountedEvt);
        s2.Notify(new CountedEvt);
        EXPECT_EQ(log, (std::vector<int>{1, 2, 2}));
        for (CSubject* s : {&s1, &s2, &s3})
            EXPECT_EQ(s->GetLinkCount() - s->GetObserverCount(), 0u);
        EXPECT_EQ(s1.GetLinkCount() + s3.GetLinkCount(), 0u);
    }
}

TEST(CSubject, ExceptionFromAnObserverLeavesTheSubjectWhole)
{
    struct Thrower : CObserver {
        void OnNotify(CEvtBase* e) override
        {
            CObserver::OnNotify(e);
            if (armed)
                throw std::runtime_error("observer failed");
        }
        bool armed = true;
    };
    std::vector<int> log;
    CSubject subject;
    Recorder a(&log, 1);
    Thrower thrower;
    Recorder c(&log, 3);
    subject.Attach(&a);
    subject.Attach(&thrower);
    subject.Attach(&c);
    // a detaches c, then the thrower ends the delivery: c's record is dead and left for later.
    a.action = [&] { subject.Detach(&c); };
    int deaths = 0;
    CObjPtr<CEvtBase> e(new CountedEvt(&deaths));
    EXPECT_THROW(subject.Notify(e.Get()), std::runtime_error);
    EXPECT_EQ(e->RefCountObj(), 1) << "Notify's own reference was released on the way out";
    EXPECT_EQ(subject.GetLinkCount(), 3u);

    // Another thread can take the lock: it was left.
    std::thread other([&] { EXPECT_EQ(subject.GetObserverCount(), 2u); });
    other.join();

    // The depth went back to 0: the next notification sweeps, and later detaches free at once.
    a.action = nullptr;
    thrower.armed = false;
    log.clear();
    subject.Notify(e.Get());
    EXPECT_EQ(log, (std::vector<int>{1}));
    EXPECT_EQ(subject.GetLinkCount(), 2u);
    subject.Detach(&thrower);
    EXPECT_EQ(subject.GetLinkCount(), 1u);
    e = nullptr;
    EXPECT_EQ(deaths, 1);
}

TEST(CSubject, SubjectDestroyedByItsObserverStopsTheWalk)
{
    std::vector<int> log;
    Recorder first(&log, 1), second(&log, 2);
    auto subject = std::make_unique<CSubject>();
    subject->Attach(&first);
    subject->Attach(&second);
    first.action = [&] { subject.reset(); };
    CObjPtr<CEvtBase> e(new CountedEvt);
    subject->Notify(e.Get());
    EXPECT_EQ(log, (std::vector<int>{1})) << "the observers after the one that destroyed it are not called";
    EXPECT_EQ(e->RefCountObj(), 1);
    // Both observers can still go (and detach) without reaching the freed subject.
    first.DetachAll();
    second.DetachAll();
}

// Under ThreadSanitizer: two threads notify one subject while a third attaches, detaches and destroys
// observers; a scenario observer changes the subject from inside its notification.
TEST(CSubject, ThreadedScenarios)
{
    struct Steady : CObserver {
        explicit Steady(std::atomic<int>* heard) : heard(heard) {}
        ~Steady() override { DetachAll(); }
        void OnNotify(CEvtBase* e) override
        {
            heard->fetch_add(1, std::memory_order_relaxed);
            CObserver::OnNotify(e);
        }
        std::atomic<int>* heard;
    };
    // Runs its action with the subject's lock held (inside the delivery).
    struct Actor : CObserver {
        ~Actor() override { DetachAll(); }
        void OnNotify(CEvtBase* e) override
        {
            CObserver::OnNotify(e);
            if (action)
                action(this);
        }
        std::function<void(Actor*)> action;
    };
    enum Kind { DetachOther, DetachSelf, AttachNew, Throw };
    const struct {
        const char* name;
        Kind kind;
    } scenarios[] = {{"detaches another", DetachOther},
                     {"detaches itself", DetachSelf},
                     {"attaches a new observer", AttachNew},
                     {"throws", Throw}};
    constexpr int kRounds = 200;

    for (const auto& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        CSubject subject;
        std::atomic<int> heard{0}, victimHeard{0};
        Steady steady(&heard);
        Actor actor;
        Steady victim(&victimHeard);
        std::vector<std::unique_ptr<Steady>> added; // under the subject's lock (the actor runs there)
        subject.Attach(&steady);
        subject.Attach(&actor);
        subject.Attach(&victim);
        switch (sc.kind) {
        case DetachOther:
            actor.action = [&](Actor*) {
                EXPECT_TRUE(subject.Detach(&victim));
                EXPECT_TRUE(subject.Attach(&victim)); // behind the tail: it hears the next event
            };
            break;
        case DetachSelf:
            actor.action = [&](Actor* self) {
                EXPECT_TRUE(subject.Detach(self));
                EXPECT_TRUE(subject.Attach(self));
            };
            break;
        case AttachNew:
            actor.action = [&](Actor*) {
                if (added.size() < 64) {
                    added.push_back(std::make_unique<Steady>(&victimHeard));
                    subject.Attach(added.back().get());
                }
            };
            break;
        case Throw:
            actor.action = [](Actor*) { throw std::runtime_error("observer failed"); };
            break;
        }

        std::atomic<int> thrown{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kRounds; ++i) {
                    CObjPtr<CEvtBase> e(new CountedEvt);
                    try {
                        subject.Notify(e.Get());
                    } catch (const std::runtime_error&) {
                        thrown.fetch_add(1);
                    }
                    EXPECT_EQ(e->RefCountObj(), 1);
                }
            });
        threads.emplace_back([&] {
            std::atomic<int> transientHeard{0};
            for (int i = 0; i < kRounds; ++i) {
                auto o = std::make_unique<Steady>(&transientHeard);
                subject.Attach(o.get());
                if (i % 2)
                    subject.Detach(o.get());
            }
        });
        for (std::thread& t : threads)
            t.join();

        EXPECT_EQ(heard.load(), 2 * kRounds) << "the first observer heard every event";
        EXPECT_EQ(thrown.load(), sc.kind == Throw ? 2 * kRounds : 0);
        // One more delivery sweeps whatever is dead: every record left belongs to an observer.
        actor.action = nullptr;
        subject.Notify(new CountedEvt);
        EXPECT_EQ(subject.GetLinkCount(), subject.GetObserverCount());
        EXPECT_EQ(subject.GetObserverCount(), 3u + added.size());
    }
}
