#pragma once

#ifdef __GLIBC__
#include <malloc.h>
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

// While it lives, buffers of a MiB or more are mapped on their own instead of
// taken from the heap. For buffers kept long, such as a conversation's sent
// bodies: kept in the heap, each would sit between the short-lived buffers of
// the sends around it, and the space those leave when freed could not merge
// and be reused by the next, larger send. Not for use on several threads.
class LongLivedAllocations
{
public:
    LongLivedAllocations()
    {
#ifdef __GLIBC__
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    }
    ~LongLivedAllocations() { KeepFreedMemoryForReuse(); }
    LongLivedAllocations(const LongLivedAllocations &) = delete;
    LongLivedAllocations &operator=(const LongLivedAllocations &) = delete;
};
