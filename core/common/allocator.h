#pragma once

// Any C library header tells whether this is glibc.
#include <cstddef>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Request bodies carry screenshots of many megabytes. By default glibc maps
// each such buffer afresh and returns it on free, so every request pays for
// faulting in its memory again. Keeps freed memory for reuse; the program
// calls this first thing, and so do the benchmarks that measure what it does.
// All threads share one heap: the render thread makes the buffers of a send
// and the GUI thread frees some of them, and a heap of its own per thread
// would keep the space each has freed apart from the others.
inline void KeepFreedMemoryForReuse()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_ARENA_MAX, 1);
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
