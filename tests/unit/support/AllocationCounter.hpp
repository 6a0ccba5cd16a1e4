#pragma once
// Counts the bytes the current thread asks of operator new while an
// AllocationCounter lives. Only executables that link AllocationCounter.cpp
// (which replaces the global operator new) count anything.
#include <cstddef>

namespace ltn::test {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t bytes() const { return bytes_; }

private:
    std::size_t bytes_ = 0;
    std::size_t* previous_;
};

}  // namespace ltn::test
