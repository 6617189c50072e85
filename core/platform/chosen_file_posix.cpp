#include "core/platform/chosen_file.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

namespace Platform {

namespace {

std::string ErrnoText(int code)
{
    return std::generic_category().message(code);
}

ChosenFile::Refusal RefusalFor(const struct stat &info)
{
    if (S_ISDIR(info.st_mode))
        return ChosenFile::Refusal::Folder;
    if (!S_ISREG(info.st_mode))
        return ChosenFile::Refusal::NotRegular;
    return ChosenFile::Refusal::None;
}

#if defined(__linux__)
bool IsKernelFile(int descriptor)
{
    constexpr decltype(statfs::f_type) kProcMagic = 0x9fa0;
    constexpr decltype(statfs::f_type) kSysfsMagic = 0x62656572;
    struct statfs fs = {};
    return ::fstatfs(descriptor, &fs) == 0 && (fs.f_type == kProcMagic || fs.f_type == kSysfsMagic);
}
#else
bool IsKernelFile(int)
{
    return false;
}
#endif

} // namespace

ChosenFile::ChosenFile(const std::filesystem::path &path)
{
    // A look at the path first keeps devices from being opened at all (opening
    // one can have effects of its own, a serial line's, a tape's). It decides
    // nothing else: the path may change before the open.
    struct stat info = {};
    if (::stat(path.c_str(), &info) == 0) {
        m_refusal = RefusalFor(info);
        if (m_refusal != Refusal::None)
            return;
    }

    int descriptor = -1;
    do
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        m_refusal = Refusal::CannotOpen;
        m_errorText = ErrnoText(errno);
        return;
    }
    m_handle = descriptor;

    if (::fstat(descriptor, &info) != 0) {
        m_refusal = Refusal::CannotOpen;
        m_errorText = ErrnoText(errno);
        return;
    }
    m_refusal = RefusalFor(info);
    if (m_refusal == Refusal::None && IsKernelFile(descriptor))
        m_refusal = Refusal::KernelFile;
    if (m_refusal != Refusal::None)
        return;
    m_size = info.st_size;

    // A regular file: reads may wait for the disk as usual (a file system
    // that honoured the flag would otherwise answer "try again").
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags != -1)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

ChosenFile::~ChosenFile()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

std::int64_t ChosenFile::readSome(char *data, std::int64_t size)
{
    if (m_refusal != Refusal::None)
        return -1;
    for (;;) {
        const ssize_t count = ::read(static_cast<int>(m_handle), data, static_cast<size_t>(size));
        if (count >= 0)
            return count;
        if (errno != EINTR) {
            m_errorText = ErrnoText(errno);
            return -1;
        }
    }
}

} // namespace Platform
