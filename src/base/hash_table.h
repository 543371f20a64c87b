// hash_table: the string-keyed table of fixed buckets, each an LList chain kept in ascending
// key order so that an unsuccessful search ends where the key would have been.
#pragma once

#include "base/list.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

// One entry of a chain. The table owns the entry (and so its key copy); the value is the
// caller's unless the table's delete callback frees it.
template <class V> struct HashEntry {
    std::string key;
    V value{};
};

// The buckets share one LList header as a working register: a chain's head is loaded into it
// before an LList operation and stored back afterwards, so its count totals all entries and its
// tail means nothing here.
template <class V> struct HashTable {
    using Entry = HashEntry<V>;
    using Node = LListNode<Entry*>;
    using Chain = LList<Entry*>;

    uint32_t size = 0;
    std::unique_ptr<Node*[]> buckets;
    Chain list;
    // Reused for every search, so that a lookup only allocates when a key is longer than any
    // before it; the compare callback still sees a probe entry with an empty value.
    Entry probe;
    // Set at creation when the compare callback is hash_entry_compare_keys: searches then
    // compare keys inline, which gives the same answers without a call per chain node.
    bool bytewise_keys = false;

    HashTable() = default;
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
    ~HashTable();
};

// Over the key's bytes taken as signed characters, so a byte above 127 adds a negative number.
// The result is always below 2^28.
inline uint32_t hashTable_hashString(std::string_view key) {
    uint32_t h = 0;
    for (char ch : key) {
        uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
        h = (h << 4) + c;
        uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h ^= g >> 24;
            h &= 0x0FFFFFFFu;
        }
    }
    return h;
}

// Converts `s` in place to upper case, character by character, and returns it. Exported by the
// executable; nothing inside the client calls it.
extern "C" char* strupr(char* s);

// The element behaviour every table of the client uses; a table that frees its values replaces
// only the delete callback.

// The entry itself is stored. A create callback must return the entry it is given, or empty to
// refuse it.
template <class V> HashEntry<V>* hash_entry_create_same(HashEntry<V>* entry) {
    return entry;
}
// Leaves the value to its owner. A delete callback may release the value, never the entry.
template <class V> int hash_entry_delete_nothing(HashEntry<V>*) {
    return 1;
}
// An entry already stored under the key stays; the new one is discarded.
template <class V>
int hash_entry_duplicate_refuse(LListNode<HashEntry<V>*>*, LListNode<HashEntry<V>*>*) {
    return 1;
}
// Keys compared byte by byte as unsigned characters, in dictionary order.
template <class V>
int hash_entry_compare_keys(const HashEntry<V>* probe, const HashEntry<V>* stored) {
    return probe->key.compare(stored->key);
}

// A new empty table of `size` buckets (0 means 7561), or empty on allocation failure.
template <class V>
HashTable<V>* hashTable_new(
    uint32_t size, typename HashTable<V>::Chain::CreateFn fCreateData = hash_entry_create_same<V>,
    typename HashTable<V>::Chain::DeleteFn fDeleteData = hash_entry_delete_nothing<V>,
    typename HashTable<V>::Chain::DuplicateFn fDuplicatedNode = hash_entry_duplicate_refuse<V>,
    typename HashTable<V>::Chain::CompareFn fNodeDataCmp = hash_entry_compare_keys<V>) {
    if (size == 0) size = 7561;
    auto* table = new (std::nothrow) HashTable<V>;
    if (!table) return nullptr;
    try {
        table->buckets.reset(new typename HashTable<V>::Node*[size]());
        table->size = size;
        table->list.fCreateData = std::move(fCreateData);
        table->list.fDeleteData = std::move(fDeleteData);
        table->list.fDuplicatedNode = std::move(fDuplicatedNode);
        table->list.fNodeDataCmp = std::move(fNodeDataCmp);
        using Compare = int (*)(const HashEntry<V>*, const HashEntry<V>*);
        const Compare* compare = table->list.fNodeDataCmp.template target<Compare>();
        table->bytewise_keys = compare && *compare == &hash_entry_compare_keys<V>;
    } catch (const std::bad_alloc&) {
        delete table;
        return nullptr;
    }
    return table;
}

namespace hash_table_detail {
template <class V> uint32_t bucket_of(const HashTable<V>* table, std::string_view key) {
    return hashTable_hashString(key) % table->size;
}
// Unloads the working register after an operation on one chain.
template <class V> void store_chain(HashTable<V>* table, uint32_t bucket) {
    table->buckets[bucket] = table->list.head;
    table->list.head = nullptr;
    table->list.tail = nullptr;
}
} // namespace hash_table_detail

// Adds an entry for `key`. Returns 1 on success and also when the duplicate callback refused
// the entry (callers that must know whether the key was new look it up first); 0 when the entry
// or its node cannot be allocated, leaving the table as it was.
template <class V>
int hashTable_insert(HashTable<V>* table, std::string_view key, std::type_identity_t<V> value) {
    uint32_t bucket = hash_table_detail::bucket_of(table, key);
    auto* entry = new (std::nothrow) HashEntry<V>;
    if (!entry) return 0;
    try {
        entry->key.assign(key);
    } catch (const std::bad_alloc&) {
        delete entry;
        return 0;
    }
    entry->value = std::move(value);
    table->list.head = table->buckets[bucket];
    int32_t before = table->list.count;
    int result = AddNodeAscend(&table->list, entry);
    hash_table_detail::store_chain(table, bucket);
    // Refused, turned away as a duplicate, or not allocated: the entry was not linked in.
    if (table->list.count == before) delete entry;
    return result;
}

// The chain node holding `key`, or empty.
template <class V>
typename HashTable<V>::Node* hashTable_findNode(HashTable<V>* table, std::string_view key) {
    uint32_t bucket = hash_table_detail::bucket_of(table, key);
    if (table->bytewise_keys) {
        for (auto* node = table->buckets[bucket]; node; node = node->next) {
            int compare = key.compare(node->data->key);
            if (compare < 0) return nullptr;
            if (compare == 0) return node;
        }
        return nullptr;
    }
    try {
        table->probe.key.assign(key);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    table->list.head = table->buckets[bucket];
    HashEntry<V>* probe = &table->probe;
    typename HashTable<V>::Node* node = FindNodeAscend(&table->list, probe);
    hash_table_detail::store_chain(table, bucket);
    return node;
}

// The value stored under `key`, or an empty value when the key is absent; a stored empty value
// therefore looks absent. The reference stays valid until the entry leaves the table.
template <class V> const V& hashTable_lookup(HashTable<V>* table, std::string_view key) {
    static const V absent{};
    typename HashTable<V>::Node* node = hashTable_findNode(table, key);
    return node ? node->data->value : absent;
}

// Removes the entry for `key` (delete callback, then the entry). Returns 1, or 0 if absent.
template <class V> int hashTable_remove(HashTable<V>* table, std::string_view key) {
    typename HashTable<V>::Node* node = hashTable_findNode(table, key);
    if (!node) return 0;
    uint32_t bucket = hash_table_detail::bucket_of(table, key);
    HashEntry<V>* entry = node->data;
    table->list.head = table->buckets[bucket];
    DeleteNode(&table->list, node);
    hash_table_detail::store_chain(table, bucket);
    delete entry;
    return 1;
}

// Removes every entry, bucket by bucket, each chain from its first node.
template <class V> void hashTable_clear(HashTable<V>* table) {
    for (uint32_t bucket = 0; bucket < table->size; bucket++) {
        if (!table->buckets[bucket]) continue;
        table->list.head = table->buckets[bucket];
        while (table->list.head) {
            HashEntry<V>* entry = table->list.head->data;
            DeleteNode(&table->list, table->list.head);
            delete entry;
        }
        hash_table_detail::store_chain(table, bucket);
    }
}

// Clears the table and releases it.
template <class V> void hashTable_delete(HashTable<V>* table) {
    delete table;
}

// Visits every entry, bucket 0 to size - 1, each chain in ascending key order: the order in
// which a table's numbers are reported to the server. `visit` takes a HashEntry<V>& and must
// not insert into or remove from the table.
template <class V, class F> void hashTable_enumerate(HashTable<V>* table, F&& visit) {
    for (uint32_t bucket = 0; bucket < table->size; bucket++)
        for (auto* node = table->buckets[bucket]; node; node = node->next)
            visit(*node->data);
}

template <class V> HashTable<V>::~HashTable() {
    if (buckets) hashTable_clear(this);
}
