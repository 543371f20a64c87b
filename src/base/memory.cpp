/*
 * Thin wrappers over the C allocator that hand a null result, or a null pointer given to zelfree,
 * to fatal_error, so callers need no check.
 */
#include "base/memory.h"

#include "base/fatal.h"

#include <cstdlib>

void* zelmalloc(size_t size) {
    void* p = std::malloc(size);
    if (!p) fatal_error("out of memory (zelmalloc %zx bytes)", size);
    return p;
}

void* zelrealloc(void* pointer, size_t size) {
    void* p = std::realloc(pointer, size);
    if (!p) fatal_error("out of memory (zelrealloc %zx bytes)", size);
    return p;
}

void zelfree(void* pointer) {
    if (!pointer) fatal_error("zelfree(NULL)");
    std::free(pointer);
}
