// memory: allocation helpers for engine buffers; exhaustion is fatal.
#pragma once

#include <cstddef>

void* zelmalloc(size_t size);
void* zelrealloc(void* pointer, size_t size);
void zelfree(void* pointer);
