#pragma once

#include "core/attachment_reader.h"
#include "tests/support/held_calls.h"

#include <memory>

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
        return [calls = m_calls](const QString &path, QImage *picture) {
            calls->hold();
            std::optional<MimeData> mime = MimeData::readFile(path, true, picture);
            calls->leave();
            return mime;
        };
    }

    void release() { m_calls->release(); }
    int entered() const { return m_calls->entered(); }
    int returned() const { return m_calls->returned(); }
    bool ranOut() const { return m_calls->ranOut(); }

private:
    std::shared_ptr<HeldCalls> m_calls = std::make_shared<HeldCalls>();
};
