#include "bench/alloc/counting_malloc.h"

#include <cstdlib>

extern "C" {
// glibc's internal names for the real allocator. Calling malloc from the replacement would recurse
// without end.
void *__libc_malloc(std::size_t n);
void *__libc_calloc(std::size_t count, std::size_t n);
void *__libc_realloc(void *p, std::size_t n);
void *__libc_memalign(std::size_t alignment, std::size_t n);
void __libc_free(void *p);
}

namespace {

// Per thread, so that a responder thread's own work is not counted.
thread_local bool counting = false;
// Runs on for the life of the thread and is never reset, so callers have to take differences.
thread_local std::size_t counted = 0;

void note() {
    if (counting)
        ++counted;
}

} // namespace

namespace bench {

void count_allocations(bool on) {
    counting = on;
}

std::size_t allocations_counted() {
    return counted;
}

} // namespace bench

extern "C" {

void *malloc(std::size_t n) noexcept {
    note();
    return __libc_malloc(n);
}

void *calloc(std::size_t count, std::size_t n) noexcept {
    note();
    return __libc_calloc(count, n);
}

// Counts as one allocation even when the block is resized in place.
void *realloc(void *p, std::size_t n) noexcept {
    note();
    return __libc_realloc(p, n);
}

void *aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
    note();
    return __libc_memalign(alignment, n);
}

void *memalign(std::size_t alignment, std::size_t n) noexcept {
    note();
    return __libc_memalign(alignment, n);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t n) noexcept {
    note();
    void *p = __libc_memalign(alignment, n);
    // posix_memalign reports failure through its return value and leaves the caller's pointer
    // untouched.
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void free(void *p) noexcept {
    __libc_free(p);
}

} // extern "C"
