#include "core/common/allocator.h"

#if defined(__linux__) && defined(__GLIBC__)

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include <sys/mman.h>

// The program's operator new and delete: glibc's malloc and free, except for
// the requests a LongLivedAllocations maps apart. They are weak, so that a
// program with its own (a test that counts allocations) keeps those; the
// guard then maps nothing.

namespace {

constexpr std::size_t kMappedApart = 1024 * 1024;
// Mappings alive at once (a MiB or more each); further requests go to the heap.
constexpr int kMaxMappings = 256;

thread_local int t_longLived = 0;

struct Mapping
{
    void *address;
    std::size_t size;
};

// The live mappings, so that delete can tell them from the heap's blocks.
// A mapping starts on a page, which a heap block seldom does, so nearly every
// delete decides without looking here.
std::mutex s_lock;
Mapping s_mappings[kMaxMappings];
std::atomic<int> s_mappingCount{0};

bool MayBeMapping(const void *p)
{
    return (reinterpret_cast<std::uintptr_t>(p) & 4095) == 0 && s_mappingCount.load(std::memory_order_acquire) > 0;
}

void *MapApart(std::size_t size)
{
    void *address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return nullptr;
    std::lock_guard lock(s_lock);
    for (Mapping &mapping : s_mappings) {
        if (!mapping.address) {
            mapping = {address, size};
            s_mappingCount.fetch_add(1, std::memory_order_release);
            return address;
        }
    }
    munmap(address, size);
    return nullptr;
}

bool Unmap(void *p)
{
    std::lock_guard lock(s_lock);
    for (Mapping &mapping : s_mappings) {
        if (mapping.address == p) {
            munmap(p, mapping.size);
            mapping = {};
            s_mappingCount.fetch_sub(1, std::memory_order_release);
            return true;
        }
    }
    return false;
}

} // namespace

LongLivedAllocations::LongLivedAllocations()
{
    ++t_longLived;
}

LongLivedAllocations::~LongLivedAllocations()
{
    --t_longLived;
}

__attribute__((weak)) void *operator new(std::size_t size)
{
    if (t_longLived > 0 && size >= kMappedApart) {
        if (void *p = MapApart(size))
            return p;
    }
    for (;;) {
        if (void *p = std::malloc(size ? size : 1))
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

__attribute__((weak)) void operator delete(void *p) noexcept
{
    if (p && MayBeMapping(p) && Unmap(p))
        return;
    std::free(p);
}

__attribute__((weak)) void operator delete(void *p, std::size_t) noexcept
{
    operator delete(p);
}

// The nothrow forms too (std::stable_sort's buffer uses them): left to a sanitizer's runtime,
// their blocks would come back through the delete above as blocks it did not make.
__attribute__((weak)) void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}

__attribute__((weak)) void operator delete(void *p, const std::nothrow_t &) noexcept
{
    operator delete(p);
}

#else

LongLivedAllocations::LongLivedAllocations() = default;
LongLivedAllocations::~LongLivedAllocations() = default;

#endif
