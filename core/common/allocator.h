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
