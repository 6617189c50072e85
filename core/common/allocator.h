#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

// Request bodies carry screenshots of many megabytes. By default glibc maps
// each such buffer afresh and returns it on free, so every request pays for
// faulting in its memory again. Keeps freed memory for reuse; the program
// calls this first thing, and so do the benchmarks that measure what it does.
inline void KeepFreedMemoryForReuse()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
}

// While it lives, requests of a MiB or more that this thread makes through
// operator new (std::string, std::vector: not Qt's containers, which call
// malloc) get a mapping of their own, given back to the system when freed.
// For buffers kept long, such as a conversation's sent bodies: kept in the
// heap, each would sit between the short-lived buffers of the sends around
// it, and the space those leave when freed could not merge and be reused by
// the next, larger send. Lowering glibc's mmap threshold does not keep them
// out: glibc maps a request apart only when the heap cannot serve it, so a
// kept body that fits into space a send just freed still comes from the heap.
// Linux with glibc only; elsewhere it changes nothing.
class LongLivedAllocations
{
public:
    LongLivedAllocations();
    ~LongLivedAllocations();
    LongLivedAllocations(const LongLivedAllocations &) = delete;
    LongLivedAllocations &operator=(const LongLivedAllocations &) = delete;
};

// For a buffer of many MiB that is about to be written whole and kept: asks
// the system to back it with huge pages, so that its memory is faulted in
// 2 MiB at a time instead of 4 KiB, several times faster. Only the whole huge
// pages inside the buffer are affected; where the system has none to give,
// nothing changes.
inline void PreferHugePages(void *data, std::size_t size)
{
#ifdef __linux__
    constexpr std::uintptr_t huge = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (start + size) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}
