#include "relayserver/PeriodicTicker.h"

#include <utility>

void PeriodicTicker::Start(std::chrono::milliseconds period, std::function<bool(bool rested)> job)
{
    std::lock_guard g(m_lock);
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_kicked = false;
    m_thread = std::thread([this, period, job = std::move(job)] {
        std::unique_lock lock(m_lock);
        bool resting = false;
        for (;;) {
            if (resting)
                m_wake.wait(lock, [this] { return m_stop || m_kicked; });
            else
                m_wake.wait_for(lock, period, [this] { return m_stop; });
            if (m_stop)
                return;
            // A kick during the job below is kept for the next rest, which then ends at once.
            m_kicked = false;
            lock.unlock();
            resting = !job(resting);
            lock.lock();
        }
    });
}

void PeriodicTicker::Kick()
{
    {
        std::lock_guard g(m_lock);
        m_kicked = true;
    }
    m_wake.notify_all();
}

void PeriodicTicker::Stop()
{
    std::thread ticker;
    {
        std::lock_guard g(m_lock);
        m_stop = true;
        ticker = std::move(m_thread);
    }
    m_wake.notify_all();
    if (ticker.joinable())
        ticker.join();
}
