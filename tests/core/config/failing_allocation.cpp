#include "tests/core/config/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

enum class Armed { Off, Armed, Failed };
thread_local Armed t_armed = Armed::Off;

// True once: the allocation that takes it fails.
bool TakeFailure() noexcept
{
    if (t_armed != Armed::Armed)
        return false;
    t_armed = Armed::Failed;
    return true;
}

} // namespace

FailingAllocation::FailingAllocation()
{
    t_armed = Armed::Armed;
}

FailingAllocation::~FailingAllocation()
{
    t_armed = Armed::Off;
}

bool FailingAllocation::failed() const
{
    return t_armed == Armed::Failed;
}

// The program's global allocation functions, on malloc and free. Only these
// are replaced, and they pair only with each other; the array and aligned
// ones stay the library's (or the sanitizer's), which pair among themselves.
void *operator new(std::size_t size)
{
    if (TakeFailure())
        throw std::bad_alloc();
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return TakeFailure() ? nullptr : std::malloc(size ? size : 1);
}

void operator delete(void *memory) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}
