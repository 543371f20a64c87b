// Lookups in a 503-bucket HashTable holding 10,000 decimal keys (an object table's shape)
// against std::unordered_map, for keys that are present and keys that are not.
#include "base/hash_table.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int key_count = 10000;

// Consecutive numbers as text, key_count of them: decimal_keys(1) gives "1" to "10000".
std::vector<std::string> decimal_keys(int first) {
    std::vector<std::string> keys;
    for (int i = 0; i < key_count; i++)
        keys.push_back(std::to_string(first + i));
    return keys;
}

const std::vector<std::string>& stored_keys() {
    static const std::vector<std::string> keys = decimal_keys(1);
    return keys;
}

const std::vector<std::string>& missing_keys() {
    // Starting just past the last stored key gives "10001" to "20000", so no key here is also in
    // the tables.
    static const std::vector<std::string> keys = decimal_keys(1 + key_count);
    return keys;
}

struct Tables {
    // Both tables hold pointers into this vector, so it must not be resized once they are filled.
    // It is declared first so that it exists before them.
    std::vector<int> values = std::vector<int>(key_count);
    // 10,000 keys over 503 buckets is about 20 keys per bucket on average.
    HashTable<int*>* table = hashTable_new<int*>(503);
    std::unordered_map<std::string, int*> map;
    Tables() {
        for (int i = 0; i < key_count; i++) {
            hashTable_insert(table, stored_keys()[i], &values[i]);
            map.emplace(stored_keys()[i], &values[i]);
        }
    }
    ~Tables() { hashTable_delete(table); }
};

Tables& tables() {
    // Built on the first call, which both benchmarks make before their timed loop, then shared by
    // all four runs; the loops only look up.
    static Tables t;
    return t;
}

void BM_HashTable_lookup(benchmark::State& state, const std::vector<std::string>& keys) {
    HashTable<int*>* table = tables().table;
    for (auto _ : state)
        for (const std::string& key : keys)
            benchmark::DoNotOptimize(hashTable_lookup(table, key));
    state.SetItemsProcessed(state.iterations() * key_count);
}

void BM_unordered_map_lookup(benchmark::State& state, const std::vector<std::string>& keys) {
    const auto& map = tables().map;
    for (auto _ : state)
        for (const std::string& key : keys) {
            // find leaves the map unchanged on a miss, where operator[] would insert the key and
            // turn later misses into hits.
            auto it = map.find(key);
            benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
        }
    state.SetItemsProcessed(state.iterations() * key_count);
}

} // namespace

BENCHMARK_CAPTURE(BM_HashTable_lookup, hit, stored_keys());
BENCHMARK_CAPTURE(BM_HashTable_lookup, miss, missing_keys());
BENCHMARK_CAPTURE(BM_unordered_map_lookup, hit, stored_keys());
BENCHMARK_CAPTURE(BM_unordered_map_lookup, miss, missing_keys());
