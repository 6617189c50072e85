#pragma once

// While it lives, the first allocation this thread makes through operator new
// throws std::bad_alloc, as when memory runs out. The test program that uses
// it replaces the global allocation functions (failing_allocation.cpp).
class FailingAllocation
{
public:
    FailingAllocation();
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation &) = delete;
    FailingAllocation &operator=(const FailingAllocation &) = delete;

    // Whether an allocation has failed since it was made.
    bool failed() const;
};
