#pragma once

// A file the user chose to attach, opened once. What the file is, and what is
// read from it, come from that one open descriptor: a path that turns into a
// pipe between a look and the open cannot make the reading wait, and a file
// that grows while it is read is read no further than the caller's limit.
// Free of Qt, like the rest of the system code, so that the Windows version
// builds without it.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

namespace Platform {

class ChosenFile
{
public:
    // Why the file is not read. A pipe or a device would block the reading
    // thread or never end, and the kernel's information files (/proc, /sys)
    // announce no size.
    enum class Refusal {
        None,
        CannotOpen,
        Folder,
        NotRegular,
        KernelFile,
    };

    // Opens without waiting: a pipe without a writer, or a file another
    // program holds a lease on, is refused rather than waited for.
    explicit ChosenFile(const std::filesystem::path &path);
    ~ChosenFile();

    ChosenFile(const ChosenFile &) = delete;
    ChosenFile &operator=(const ChosenFile &) = delete;

    Refusal refusal() const { return m_refusal; }
    // The system's words for a failed open or read; empty otherwise.
    const std::string &errorText() const { return m_errorText; }
    // The size the file had when it was opened.
    std::int64_t size() const { return m_size; }

    // Reads the rest of the file into buffer (a QByteArray or a std::string),
    // but never more than limit + 1 bytes: a buffer longer than limit means
    // the file is larger than limit, even if it grew after the open. False
    // when a read fails (errorText() says why); buffer then holds what was
    // read before.
    template <typename Buffer>
    bool readAtMost(Buffer &buffer, std::int64_t limit);

private:
    // One read of at most size bytes: the count read, 0 at the end, -1 on an error.
    std::int64_t readSome(char *data, std::int64_t size);

    // A file descriptor, or a Windows HANDLE; -1 (INVALID_HANDLE_VALUE) when not open.
    std::intptr_t m_handle = -1;
    Refusal m_refusal = Refusal::CannotOpen;
    std::string m_errorText;
    std::int64_t m_size = 0;
};

template <typename Buffer>
bool ChosenFile::readAtMost(Buffer &buffer, std::int64_t limit)
{
    // Room for what the open file announced and one byte more, which shows a
    // file that grew since; grown in steps up to limit + 1 if it did.
    using Size = decltype(buffer.size());
    std::int64_t filled = 0;
    buffer.resize(static_cast<Size>(std::min(std::max<std::int64_t>(m_size, 0), limit) + 1));
    for (;;) {
        const auto room = static_cast<std::int64_t>(buffer.size());
        if (filled == room) {
            if (filled > limit)
                return true;
            buffer.resize(static_cast<Size>(std::min(filled * 2, limit + 1)));
            continue;
        }
        const std::int64_t count = readSome(buffer.data() + filled, room - filled);
        if (count <= 0) {
            buffer.resize(static_cast<Size>(filled));
            return count == 0;
        }
        filled += count;
    }
}

} // namespace Platform
