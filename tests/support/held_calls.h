#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Calls on other threads that hold until the test releases them: the common
// part of a slow read, a slow render and the like. Shared with the calls it
// holds, so a call whose owner has let go of it still ends once released;
// its holder releases every call when it goes.
class HeldCalls
{
public:
    // On the calling thread: counts the call in and waits until released, or
    // until endEarly says true (asked now and then).
    void hold(const std::function<bool()> &endEarly = {})
    {
        std::unique_lock lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + kSafetyValve;
        while (!m_released && !(endEarly && endEarly())) {
            // Only a test whose mend is missing gets this far: its check
            // that the call was still held then fails, and it still ends.
            if (std::chrono::steady_clock::now() >= deadline) {
                m_ranOut = true;
                return;
            }
            m_changed.wait_for(lock, kPoll);
        }
    }
    // On the calling thread: counts the call out.
    void leave()
    {
        const std::lock_guard lock(m_mutex);
        ++m_returned;
        m_changed.notify_all();
    }

    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    // How many calls have begun (and are held until release()).
    int entered() const { return read(m_entered); }
    // How many calls have ended.
    int returned() const { return read(m_returned); }
    // A call ended unreleased: something waited for it to end.
    bool ranOut() const
    {
        const std::lock_guard lock(m_mutex);
        return m_ranOut;
    }

private:
    static constexpr std::chrono::seconds kSafetyValve{60};
    // How often endEarly is asked.
    static constexpr std::chrono::milliseconds kPoll{5};

    int read(const int &count) const
    {
        const std::lock_guard lock(m_mutex);
        return count;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    bool m_ranOut = false;
    int m_entered = 0;
    int m_returned = 0;
};
