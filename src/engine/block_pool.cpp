/*
 * Serves small blocks from per-size free lists and sends larger ones to the heap. An allocation
 * first reuses a freed block of its class, then cuts a new one from the current chunk, and takes
 * another chunk when that runs short. Freeing finds the list again from the size alone, so both
 * calls must be given the same size.
 */
#include "engine/block_pool.hpp"

#include <array>
#include <memory>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define PIG_PLAIN_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIG_PLAIN_BLOCKS 1
#endif
#endif

namespace pig::engine::detail {
namespace {

constexpr std::size_t kGrain = alignof(std::max_align_t);
constexpr std::size_t kClasses = 32;  // blocks up to 32 grains; larger ones use the heap
[[maybe_unused]] constexpr std::size_t kChunk = 64 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

struct Pool {
    std::array<FreeBlock*, kClasses> free{};
    std::vector<std::unique_ptr<std::byte[]>> chunks;
    std::byte* bump = nullptr;
    std::size_t left = 0;
};

// Constant initialised: it is there before any block is asked for and goes after every one.
constinit Pool pool;

[[maybe_unused]] std::size_t size_class(std::size_t size) {
    // Rounds up to whole grains, counted from 0: with 16-byte grains, 16 gives class 0, 17 gives 1
    // and 512 gives 31. Size 0 wraps to a huge class and so goes to the heap in both directions.
    return (size + kGrain - 1) / kGrain - 1;
}

}  // namespace

void* pool_allocate(std::size_t size) {
#ifndef PIG_PLAIN_BLOCKS
    const std::size_t c = size_class(size);
    if (c < kClasses) {
        if (FreeBlock* b = pool.free[c]) {
            pool.free[c] = b->next;
            return b;
        }
        const std::size_t bytes = (c + 1) * kGrain;
        // The tail of the old chunk is given up; it is always smaller than the block asked for.
        if (pool.left < bytes) {
            pool.chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(kChunk));
            pool.bump = pool.chunks.back().get();
            pool.left = kChunk;
        }
        void* block = pool.bump;
        // Steps are whole grains, so every block keeps the alignment of the chunk's start.
        pool.bump += bytes;
        pool.left -= bytes;
        return block;
    }
#endif
    return ::operator new(size);
}

void pool_free(void* p, std::size_t size) noexcept {
    if (!p) return;
#ifndef PIG_PLAIN_BLOCKS
    const std::size_t c = size_class(size);
    if (c < kClasses) {
        // The link is stored inside the freed block itself, so the lists need no memory of their
        // own.
        auto* b = static_cast<FreeBlock*>(p);
        b->next = pool.free[c];
        pool.free[c] = b;
        return;
    }
#endif
#if defined(__cpp_sized_deallocation)
    ::operator delete(p, size);
#else
    // clang leaves sized deallocation off unless asked.
    (void)size;
    ::operator delete(p);
#endif
}

}  // namespace pig::engine::detail
