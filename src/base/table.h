// table: arrays of records addressed by index, either fixed (allocated in full at creation, so
// records never move) or growable.
#pragma once

#include "base/fatal.h"
#include "base/memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace table_detail {
// Storage comes from the memory helpers, so exhaustion is fatal like every engine allocation.
template <class T> struct ZelAllocator {
    using value_type = T;
    ZelAllocator() = default;
    template <class U> ZelAllocator(const ZelAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(zelmalloc(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) { zelfree(p); }
    template <class U> bool operator==(const ZelAllocator<U>&) const { return true; }
};
} // namespace table_detail

// A table lives as long as the world that owns it; records are only ever appended. Pointers to
// records of a fixed table stay valid for the table's life; pointers into a growable table must
// not be kept across table_add, since growth moves the storage.
template <class T> struct Table {
    bool fixed_size = false;
    int32_t count = 0;    // records in use: valid indices are 0 to count - 1
    int32_t capacity = 0; // records the storage holds
    std::vector<T, table_detail::ZelAllocator<T>> records;

    Table() = default;
    // A copy gets storage for its full capacity too, so that a copied fixed table keeps the
    // promise that its records never move.
    Table(const Table& other)
        : fixed_size(other.fixed_size), count(other.count), capacity(other.capacity) {
        records.reserve(static_cast<std::size_t>(capacity));
        records.insert(records.end(), other.records.begin(), other.records.end());
    }
    Table& operator=(const Table& other) {
        if (this != &other) *this = Table(other);
        return *this;
    }
    Table(Table&&) = default;
    Table& operator=(Table&&) = default;

    T& operator[](int32_t index) { return records[static_cast<std::size_t>(index)]; }
    const T& operator[](int32_t index) const { return records[static_cast<std::size_t>(index)]; }
};

// A capacity other than 0 makes a fixed table with storage for all its records allocated now;
// 0 makes a growable table without storage.
template <class T> Table<T> table_new(int32_t capacity) {
    Table<T> table;
    if (capacity != 0) {
        table.fixed_size = true;
        table.capacity = capacity;
        table.records.reserve(static_cast<std::size_t>(capacity));
    }
    return table;
}

// Appends a copy of `record` and returns its index. A full fixed table is fatal; a full
// growable one grows to 16 records, then to count * 3 / 2.
template <class T> int32_t table_add(Table<T>& table, const T& record) {
    if (table.count == table.capacity) {
        if (table.fixed_size) fatal_error("Fixed size table full.");
        int64_t grown = table.capacity == 0 ? 16 : int64_t{table.count} * 3 / 2;
        if (grown > INT32_MAX) fatal_error("Table too large.");
        // reserve, not push_back's own doubling: the capacities are part of the table's
        // behaviour and the storage is sized exactly.
        table.records.reserve(static_cast<std::size_t>(grown));
        table.capacity = static_cast<int32_t>(grown);
    }
    table.records.push_back(record);
    return table.count++;
}

// Overwrites the record at `index` and returns 1, or returns 0 for an index outside 0 to
// count - 1.
template <class T> int table_set(Table<T>& table, int32_t index, const T& record) {
    if (index < 0 || index >= table.count) return 0;
    table.records[static_cast<std::size_t>(index)] = record;
    return 1;
}

// A table whose records never move and which still grows: storage comes in chunks of
// STABLE_CHUNK records, each allocated when the first record reaches it and kept for the
// table's life, so a pointer to a record stays valid while records are added. It holds at most
// `capacity` records; past that an addition is refused, not fatal. A record is found by two
// shifts and a load, and code that walks the whole table takes it a chunk at a time.
inline constexpr int32_t STABLE_CHUNK_SHIFT = 11;
inline constexpr int32_t STABLE_CHUNK = int32_t{1} << STABLE_CHUNK_SHIFT;

template <class T> struct StableTable {
    int32_t count = 0;    // records in use: valid indices are 0 to count - 1
    int32_t capacity = 0; // the most records the table may hold
    std::vector<T*> chunks;

    explicit StableTable(int32_t most = 0) : capacity(most) {}
    StableTable(const StableTable&) = delete;
    StableTable& operator=(const StableTable&) = delete;
    StableTable(StableTable&& other) noexcept { *this = std::move(other); }
    StableTable& operator=(StableTable&& other) noexcept {
        if (this != &other) {
            clear();
            count = std::exchange(other.count, 0);
            capacity = other.capacity;
            chunks = std::move(other.chunks);
            other.chunks.clear();
        }
        return *this;
    }
    ~StableTable() { clear(); }

    T& operator[](int32_t index) {
        return chunks[static_cast<uint32_t>(index) >> STABLE_CHUNK_SHIFT]
                     [static_cast<uint32_t>(index) & (STABLE_CHUNK - 1)];
    }
    const T& operator[](int32_t index) const {
        return chunks[static_cast<uint32_t>(index) >> STABLE_CHUNK_SHIFT]
                     [static_cast<uint32_t>(index) & (STABLE_CHUNK - 1)];
    }
    bool full() const { return count >= capacity; }

    // The index of the record at `record`, or -1 for an address outside the table.
    int32_t index_of(const T* record) const {
        const auto at = reinterpret_cast<uintptr_t>(record);
        for (size_t c = 0; c < chunks.size(); ++c) {
            const auto first = reinterpret_cast<uintptr_t>(chunks[c]);
            if (at < first || at >= first + sizeof(T) * STABLE_CHUNK) continue;
            const auto index = static_cast<int32_t>(c * STABLE_CHUNK + (at - first) / sizeof(T));
            return index < count ? index : -1;
        }
        return -1;
    }

    // Calls f(first, n) for each run of records that lie side by side, in index order.
    template <class F> void for_each_chunk(F&& f) {
        for (int32_t start = 0; start < count; start += STABLE_CHUNK)
            f(chunks[static_cast<size_t>(start >> STABLE_CHUNK_SHIFT)],
              std::min(STABLE_CHUNK, count - start));
    }

    // Ends every record and releases the storage; the capacity stays.
    void clear() {
        for (int32_t i = 0; i < count; ++i)
            (*this)[i].~T();
        for (T* chunk : chunks)
            zelfree(chunk);
        chunks.clear();
        count = 0;
    }
};

// The most records of T that fit in `bytes`.
template <class T> constexpr int32_t stable_table_records(std::size_t bytes) {
    return static_cast<int32_t>(std::min<std::size_t>(bytes / sizeof(T), INT32_MAX));
}

// Appends a copy of `record` and returns its index, or -1 when the table already holds its
// capacity.
template <class T> int32_t table_add(StableTable<T>& table, const T& record) {
    if (table.full()) return -1;
    const auto chunk = static_cast<size_t>(table.count >> STABLE_CHUNK_SHIFT);
    if (chunk == table.chunks.size())
        table.chunks.push_back(static_cast<T*>(zelmalloc(sizeof(T) * STABLE_CHUNK)));
    new (&table.chunks[chunk][table.count & (STABLE_CHUNK - 1)]) T(record);
    return table.count++;
}

template <class T> int table_set(StableTable<T>& table, int32_t index, const T& record) {
    if (index < 0 || index >= table.count) return 0;
    table[index] = record;
    return 1;
}
