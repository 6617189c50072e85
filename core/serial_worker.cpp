#include "core/serial_worker.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

// What the worker thread shares with the owner. The thread holds it too, so
// that a thread left behind (AtEnd::Leave) keeps what it works on.
struct SerialWorker::State : std::enable_shared_from_this<SerialWorker::State>
{
    struct Queued
    {
        quint64 id = 0;
        Job job;
    };

    void run();
    // On the receiver's thread: runs a delivery that is still wanted, and lets
    // go of one called off meanwhile on the worker.
    void deliver(quint64 id, Delivery &delivery);
    void post(quint64 id, Job job);

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Queued> jobs;
    // Where deliveries go; null once the owner is gone.
    QObject *receiver = nullptr;
    quint64 lastId = 0;
    quint64 running = 0; // the job under way, 0 when none
    std::atomic<bool> cancelRunning{false};
    std::set<quint64> delivering; // handed to the receiver's event loop, not yet run
    std::thread thread;
};

void SerialWorker::State::run()
{
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return !receiver || !jobs.empty(); });
            if (!receiver)
                return;
            next = std::move(jobs.front());
            jobs.pop_front();
            running = next.id;
            cancelRunning = false;
        }
        Delivery delivery = next.job(next.id, cancelRunning);
        next.job = nullptr; // what the job held goes here, on this thread

        const std::lock_guard lock(mutex);
        running = 0;
        if (!delivery || !receiver || cancelRunning)
            continue; // the delivery, and what it holds, goes on this thread too
        delivering.insert(next.id);
        QMetaObject::invokeMethod(
            receiver,
            [state = shared_from_this(), id = next.id, delivery = std::move(delivery)]() mutable {
                state->deliver(id, delivery);
            },
            Qt::QueuedConnection);
    }
}

void SerialWorker::State::deliver(quint64 id, Delivery &delivery)
{
    bool wanted = false;
    {
        const std::lock_guard lock(mutex);
        wanted = receiver && delivering.erase(id) > 0;
    }
    if (wanted)
        delivery();
    else if (receiver)
        post(++lastId, [gone = std::move(delivery)](quint64, const std::atomic<bool> &) { return Delivery(); });
}

void SerialWorker::State::post(quint64 id, Job job)
{
    {
        const std::lock_guard lock(mutex);
        jobs.push_back({id, std::move(job)});
    }
    wake.notify_one();
}

SerialWorker::SerialWorker(QObject *receiver, AtEnd atEnd)
    : m_state(std::make_shared<State>())
    , m_atEnd(atEnd)
{
    m_state->receiver = receiver;
}

SerialWorker::~SerialWorker()
{
    std::deque<State::Queued> dropped;
    bool busy = false;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->receiver = nullptr;
        dropped.swap(m_state->jobs);
        m_state->delivering.clear();
        busy = m_state->running != 0;
        m_state->cancelRunning = true;
    }
    m_state->wake.notify_all();
    if (!m_state->thread.joinable())
        return;
    if (busy && m_atEnd == AtEnd::Leave)
        m_state->thread.detach();
    else
        m_state->thread.join();
}

quint64 SerialWorker::post(Job job)
{
    if (!m_state->thread.joinable())
        m_state->thread = std::thread([state = m_state] { state->run(); });
    const quint64 id = ++m_state->lastId;
    m_state->post(id, std::move(job));
    return id;
}

bool SerialWorker::cancel(quint64 id)
{
    const std::lock_guard lock(m_state->mutex);
    std::deque<State::Queued> &jobs = m_state->jobs;
    const auto queued = std::find_if(jobs.begin(), jobs.end(), [id](const State::Queued &job) { return job.id == id; });
    if (queued != jobs.end()) {
        // Let go of on the worker like the rest: a job may hold what it was handed.
        queued->job = [gone = std::move(queued->job)](quint64, const std::atomic<bool> &) { return Delivery(); };
        queued->id = 0;
        return true;
    }
    if (m_state->running == id) {
        m_state->cancelRunning = true;
        return true;
    }
    return m_state->delivering.erase(id) > 0;
}
