// Memory for the engine's small objects that come and go by the thousand: behaviours (every
// screen action is one) and routine frames. Blocks of equal size are reused as they are freed and
// kept for the run, so the frame loop's churn never reaches the heap. Main thread only, like the
// rest of the engine. Under the address sanitizer every block is a plain allocation, so that it
// still sees every use after free.
#pragma once

#include <cstddef>
#include <type_traits>

namespace pig::engine::detail {

void* pool_allocate(std::size_t size);
// `size` is the one given to pool_allocate.
void pool_free(void* p, std::size_t size) noexcept;

// For the nodes of the containers that hold such objects.
template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit
    T* allocate(std::size_t n) { return static_cast<T*>(pool_allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { pool_free(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace pig::engine::detail
