// lifetime: records that live until the process ends.
#pragma once

// Worlds, their objects and the Universe are never released. Keeping a pointer to each in one
// process-wide list says so in code, and lets the leak checker tell them from real leaks.
void keep_for_process(const void* record);
