#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

// Runs jobs one after another on a thread of its own and hands what each one
// gives back to the thread of a receiver object, through that thread's event
// loop, in the order the jobs ran. The receiver's thread never waits for a
// job: a job it calls off is dropped if it has not started, told to stop if
// it runs, and what it gives is let go of on the worker thread, where it was
// made. The thread starts with the first job. Everything but the jobs runs on
// the receiver's thread.
class SerialWorker
{
public:
    // Runs on the receiver's thread with what a job made.
    using Delivery = std::function<void()>;
    // Runs on the worker thread; given the number post() returned and a flag
    // that turns true when the job is called off (or the worker goes), which
    // a long job watches to end early. An empty delivery hands nothing back.
    using Job = std::function<Delivery(quint64 id, const std::atomic<bool> &cancelled)>;

    // What the destructor does with a job under way: wait for it (a job that
    // watches its flag ends soon), or leave its thread to end on its own (a
    // read stuck in the kernel can be neither called off nor waited for).
    enum class AtEnd { Wait, Leave };

    SerialWorker(QObject *receiver, AtEnd atEnd);
    // Drops the jobs not started and what any job gives from now on; calls
    // off the job under way.
    ~SerialWorker();

    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    quint64 post(Job job);
    // Calls a job off, on the receiver's thread; false when it has been
    // delivered already, or was never posted.
    bool cancel(quint64 id);
    // Lets go of value on the worker thread once the jobs before have run: a
    // buffer of tens of MiB made there is unmapped there too.
    template <typename T>
    void release(T value)
    {
        post([value = std::move(value)](quint64, const std::atomic<bool> &) { return Delivery(); });
    }

private:
    struct State;
    std::shared_ptr<State> m_state;
    AtEnd m_atEnd;
};
