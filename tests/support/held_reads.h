#pragma once

#include "core/attachment_reader.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Reads of chosen files that hold until the test releases them, standing in
// for a slow disk or a hung network mount. Released, a read reads the file as
// the program does. A read whose reader has let go of it still ends once
// released; this object releases every read when it goes.
class HeldReads
{
public:
    HeldReads() = default;
    ~HeldReads() { release(); }
    HeldReads(const HeldReads &) = delete;
    HeldReads &operator=(const HeldReads &) = delete;

    // The read function to give AttachmentReader::setReadFunction.
    AttachmentReader::ReadFunction function() const
    {
        return [state = m_state](const QString &path, QImage *picture) {
            {
                std::unique_lock lock(state->mutex);
                ++state->entered;
                state->changed.notify_all();
                // Only a test whose mend is missing gets this far: its check
                // that the read was still held then fails, and it still ends.
                if (!state->changed.wait_for(lock, kSafetyValve, [&] { return state->released; }))
                    state->ranOut = true;
            }
            std::optional<MimeData> mime = MimeData::readFile(path, true, picture);
            const std::lock_guard lock(state->mutex);
            ++state->returned;
            state->changed.notify_all();
            return mime;
        };
    }

    void release()
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

    // How many reads have begun (and are held until release()).
    int entered() const { return read(&State::entered); }
    // How many reads have ended.
    int returned() const { return read(&State::returned); }
    // A read ended unreleased: something waited for it to end.
    bool ranOut() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->ranOut;
    }

private:
    static constexpr std::chrono::seconds kSafetyValve{60};

    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        bool ranOut = false;
        int entered = 0;
        int returned = 0;
    };

    int read(int State::*count) const
    {
        const std::lock_guard lock(m_state->mutex);
        return (*m_state).*count;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};
