#include "base/lifetime.h"

#include <vector>

void keep_for_process(const void* record) {
    // Never destroyed, so the records stay reachable when the leak check runs at exit.
    static auto* kept = new std::vector<const void*>;
    kept->push_back(record);
}
