/*
 * Checks a chained hash table against known hash values, logged callback calls and a std::map
 * model. Recording wraps a table and logs its compare and delete callbacks, while chain_keys reads
 * the nodes of a bucket directly, so the tests can pin the order of chains and calls as well as
 * the results. Tables with one bucket force all keys into the same chain, and Owned counts
 * destructions to show when an owning table gives up a value. The closing random run puts the
 * inline and the callback search through the same operations.
 */
#include "base/hash_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using ObjTableLike = HashTable<int*>;
using Strings = std::vector<std::string>;

// A table whose callbacks record their calls: the compare callback logs (probe key, stored key),
// the delete callback the key and value of each entry leaving.
struct Recording {
    std::vector<std::pair<std::string, std::string>> compares;
    std::vector<std::pair<std::string, int*>> deletes;
    HashTable<int*>* table = nullptr;

    // The callbacks capture this, and the destructor deletes the table, so a Recording must stay
    // where it was built and must not be copied.
    explicit Recording(uint32_t size) {
        table = hashTable_new<int*>(
            size, hash_entry_create_same<int*>,
            [this](HashEntry<int*>* const& e) {
                // Copies the key, because the entry may be gone by the time a test looks at the
                // log.
                deletes.emplace_back(e->key, e->value);
                return 1;
            },
            hash_entry_duplicate_refuse<int*>,
            [this](HashEntry<int*>* const& probe, HashEntry<int*>* const& stored) {
                compares.emplace_back(probe->key, stored->key);
                return hash_entry_compare_keys(probe, stored);
            });
    }
    // Deleting the table runs the delete callback, which still writes to the log. That works
    // because members are destroyed only after the destructor body.
    ~Recording() { hashTable_delete(table); }
};

// Goes round the lookup functions and lists the keys in stored order. bucket must be below
// table->size.
Strings chain_keys(HashTable<int*>* table, uint32_t bucket) {
    Strings keys;
    for (auto* node = table->buckets[bucket]; node; node = node->next)
        keys.push_back(node->data->key);
    return keys;
}

// Counts its destructions: stands in for the owned URL copies of the mirror-load tables.
struct Owned {
    // Points to a counter of the test, which must outlive the table. The values travel in
    // unique_ptr, so moving one counts nothing and only a real release does.
    int* freed;
    ~Owned() { ++*freed; }
};
using OwningTable = HashTable<std::unique_ptr<Owned>>;

// The delete callback empties the value, so an entry leaving the table frees what it owns. The
// caller must pass the table to hashTable_delete.
OwningTable* owning_table() {
    return hashTable_new<std::unique_ptr<Owned>>(503,
                                                 hash_entry_create_same<std::unique_ptr<Owned>>,
                                                 [](HashEntry<std::unique_ptr<Owned>>* const& e) {
                                                     e->value.reset();
                                                     return 0;
                                                 });
}

} // namespace

TEST(HashTable, HashStringTakesCharactersAsSigned) {
    const struct {
        std::string key;
        uint32_t hash;
    } cases[] = {
        {"abc", 26499},          // 0x6783
        {"12345", 3430005},      //
        {"abcdefgh", 144358056}, // the fold acts on the eighth letter
        {"\xE9", 268435225},     // 0xFFFFF19; an unsigned-byte hash would give 233
        {"", 0},                 //
    };
    // The first value can be worked by hand as h * 16 + character: 97, then 97 * 16 + 98 = 1650,
    // then 1650 * 16 + 99 = 26499. For \xE9 the signed character is -23, or 0xFFFFFFE9; folding
    // its top four bits into the low byte gives 0xE9 ^ 0xF0 = 0x19, hence 0xFFFFF19.
    for (const auto& c : cases)
        EXPECT_EQ(hashTable_hashString(c.key), c.hash) << c.key;
    // Whatever the bytes, the fold keeps the result below 2^28.
    EXPECT_LT(hashTable_hashString(std::string(40, '\xFF')), 1u << 28);
}

TEST(HashTable, BucketIndicesAndDefaultSize) {
    const struct {
        uint32_t size;
        uint32_t buckets;
        uint32_t abc_bucket;
    } cases[] = {{503, 503, 343}, {103, 103, 28}, {0, 7561, 3816}};
    for (const auto& c : cases) {
        Recording r(c.size);
        ASSERT_NE(r.table, nullptr);
        EXPECT_EQ(r.table->size, c.buckets);
        int value = 1;
        EXPECT_EQ(hashTable_insert(r.table, "abc", &value), 1);
        EXPECT_EQ(chain_keys(r.table, c.abc_bucket), Strings{"abc"}) << c.size;
        EXPECT_EQ(hashTable_lookup(r.table, "abc"), &value);
    }
}

TEST(HashTable, DuplicateInsertKeepsTheStoredEntry) {
    Recording r(503);
    int first = 1, second = 2;
    EXPECT_EQ(hashTable_insert(r.table, "7", &first), 1);
    // A refused duplicate still reports 1, so the result does not tell whether the value was
    // stored. The refused entry goes to the delete callback, as the log below shows.
    EXPECT_EQ(hashTable_insert(r.table, "7", &second), 1);
    EXPECT_EQ(hashTable_lookup(r.table, "7"), &first);
    EXPECT_EQ(r.table->list.count, 1);
    ASSERT_EQ(r.deletes.size(), 1u);
    EXPECT_EQ(r.deletes[0], (std::pair<std::string, int*>("7", &second)));
    // The compare callback sees the new entry first.
    EXPECT_EQ(r.compares.back(), (std::pair<std::string, std::string>("7", "7")));
}

TEST(HashTable, OwningTableFreesRefusedAndRemovedValues) {
    int freed = 0;
    OwningTable* t = owning_table();
    EXPECT_EQ(hashTable_insert(t, "http://m/a.gif", std::unique_ptr<Owned>(new Owned{&freed})), 1);
    // The refused value is freed at once, during the insert. The stored one lives until the
    // remove, and the value under b.gif until the whole table is deleted, which gives the counts
    // 1, 2 and 3.
    EXPECT_EQ(hashTable_insert(t, "http://m/a.gif", std::unique_ptr<Owned>(new Owned{&freed})), 1);
    EXPECT_EQ(freed, 1); // the second value
    EXPECT_NE(hashTable_lookup(t, "http://m/a.gif"), nullptr);
    EXPECT_EQ(hashTable_remove(t, "http://m/a.gif"), 1);
    EXPECT_EQ(freed, 2);
    hashTable_insert(t, "http://m/b.gif", std::unique_ptr<Owned>(new Owned{&freed}));
    hashTable_delete(t);
    EXPECT_EQ(freed, 3);
}

TEST(HashTable, StoredEmptyValueLooksAbsent) {
    Recording r(503);
    EXPECT_EQ(hashTable_insert(r.table, "0", nullptr), 1);
    // A null result of hashTable_lookup means either no entry or an entry holding null; only
    // hashTable_findNode tells the two apart.
    EXPECT_EQ(hashTable_lookup(r.table, "0"), nullptr);
    EXPECT_EQ(hashTable_lookup(r.table, "1"), nullptr);
    EXPECT_NE(hashTable_findNode(r.table, "0"), nullptr); // the entry is there all the same
    EXPECT_EQ(hashTable_findNode(r.table, "1"), nullptr);
}

TEST(HashTable, RemovePresentKeyOnceThenAbsent) {
    Recording r(1); // one bucket: every key shares the chain
    int a = 1, b = 2, c = 3;
    hashTable_insert(r.table, "a", &a);
    hashTable_insert(r.table, "b", &b);
    hashTable_insert(r.table, "c", &c);
    // Removing an absent key returns 0 and must neither call the delete callback nor disturb the
    // chain.
    EXPECT_EQ(hashTable_remove(r.table, "zz"), 0);
    EXPECT_TRUE(r.deletes.empty());
    EXPECT_EQ(chain_keys(r.table, 0), (Strings{"a", "b", "c"}));

    // Takes the middle node out, so its neighbours must be joined; the second call finds nothing
    // and logs no further delete.
    EXPECT_EQ(hashTable_remove(r.table, "b"), 1);
    EXPECT_EQ(hashTable_remove(r.table, "b"), 0);
    EXPECT_EQ(r.deletes.size(), 1u);
    EXPECT_EQ(chain_keys(r.table, 0), (Strings{"a", "c"}));
    EXPECT_EQ(hashTable_remove(r.table, "a"), 1); // the chain's first node
    EXPECT_EQ(chain_keys(r.table, 0), (Strings{"c"}));
    EXPECT_EQ(hashTable_lookup(r.table, "c"), &c);
    EXPECT_EQ(r.table->list.count, 1);
}

TEST(HashTable, ChainSearchStopsAtTheFirstGreaterKey) {
    Recording r(1);
    int v = 0;
    for (const char* key : {"c", "a", "b"})
        hashTable_insert(r.table, key, &v);
    EXPECT_EQ(chain_keys(r.table, 0), (Strings{"a", "b", "c"}));
    // The inserts compared keys too, so the log is emptied to leave only the calls of the lookup.
    r.compares.clear();
    EXPECT_EQ(hashTable_lookup(r.table, "ab"), nullptr);
    using Call = std::pair<std::string, std::string>;
    // "ab" is greater than "a", so the search goes on; it is less than "b", so the search stops
    // and "c" is never compared.
    EXPECT_EQ(r.compares, (std::vector<Call>{{"ab", "a"}, {"ab", "b"}}));
}

TEST(HashTable, ChainsUseUnsignedByteOrder) {
    Recording r(1);
    int v = 0;
    for (const char* key : {"\xE9", "z", "", "Z"})
        hashTable_insert(r.table, key, &v);
    // As an unsigned byte \xE9 is 233 and sorts after "z" at 122. As a signed one it would be -23
    // and come before "Z". The empty key sorts first.
    EXPECT_EQ(chain_keys(r.table, 0), (Strings{"", "Z", "z", "\xE9"}));
}

TEST(HashTable, SharedBucketFoundInAnyInsertionOrder) {
    Strings keys = {"a", "ab", "b", "ba", "c"};
    std::vector<int> values(keys.size());
    // Must start in ascending order: next_permutation then visits all 5! = 120 orders before it
    // returns false.
    std::vector<size_t> order = {0, 1, 2, 3, 4};
    do {
        Recording r(1);
        for (size_t i : order)
            hashTable_insert(r.table, keys[i], &values[i]);
        // keys is written in sorted order, so it is also the chain expected after every insertion
        // order. Pairs such as "a" and "ab" check that a prefix sorts before the longer key.
        EXPECT_EQ(chain_keys(r.table, 0), keys);
        for (size_t i = 0; i < keys.size(); i++)
            EXPECT_EQ(hashTable_lookup(r.table, keys[i]), &values[i]);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(HashTable, RefusedByTheCreateCallbackReportsFailure) {
    HashTable<int*>* t = hashTable_new<int*>(
        503, [](HashEntry<int*>* const&) -> HashEntry<int*>* { return nullptr; });
    int v = 0;
    EXPECT_EQ(hashTable_insert(t, "abc", &v), 0);
    EXPECT_EQ(t->list.count, 0);
    EXPECT_EQ(t->buckets[343], nullptr);
    hashTable_delete(t);
}

TEST(HashTable, ClearDeletesEveryEntryBucketByBucket) {
    Recording r(503);
    int v = 0;
    // "abc" goes in first but is expected to leave last, so the check tells bucket order from
    // insertion order.
    for (const char* key : {"abc", "1", "2", "3"})
        hashTable_insert(r.table, key, &v);
    hashTable_clear(r.table);
    Strings gone;
    for (auto& d : r.deletes)
        gone.push_back(d.first);
    // "1".."3" hash to 49..51, far below abc's bucket 343.
    EXPECT_EQ(gone, (Strings{"1", "2", "3", "abc"}));
    EXPECT_EQ(r.table->list.count, 0);
    for (uint32_t i = 0; i < r.table->size; i++)
        EXPECT_EQ(r.table->buckets[i], nullptr);
    EXPECT_EQ(hashTable_lookup(r.table, "abc"), nullptr);
    // The cleared table must remain usable, not just empty.
    EXPECT_EQ(hashTable_insert(r.table, "abc", &v), 1);
    EXPECT_EQ(hashTable_lookup(r.table, "abc"), &v);
}

TEST(HashTable, StruprUpperCasesInPlace) {
    // An array and not a pointer to a literal, since the text is changed in place. Digits,
    // punctuation and the byte \xE9 must come through unchanged.
    char text[] = "moxgp://Host:5000/a_b\xE9";
    EXPECT_EQ(strupr(text), text);
    EXPECT_STREQ(text, "MOXGP://HOST:5000/A_B\xE9");
    char empty[] = "";
    EXPECT_STREQ(strupr(empty), "");
}

// Random inserts, lookups and removals against std::map on a small table with long chains;
// keys mix high bytes in so that signed/unsigned mistakes in hashing or ordering show. Run with
// the standard compare (searched inline) and with the same compare behind a lambda (searched
// through the callback).
namespace {
// Takes over the table and deletes it at the end, so the caller must not use it afterwards.
void agrees_with_std_map(HashTable<int*>* t) {
    // A fixed seed gives the same operations on every run, so the op number printed with a failure
    // leads back to the same step.
    std::mt19937 rng(20261220);
    const char alphabet[] = {'a', 'b', 'z', '0', '9', '\x7f', '\x80', '\xE9', '\xFF'};
    auto random_key = [&] {
        std::string key;
        // Lengths run from 0 to 3 over nine characters, which allows 1 + 9 + 81 + 729 = 820 keys.
        // So few keys for 20000 operations means that duplicates, hits and repeated removals all
        // occur often.
        size_t length = rng() % 4;
        for (size_t i = 0; i < length; i++)
            key += alphabet[rng() % sizeof alphabet];
        return key;
    };
    std::vector<int> values(64);
    std::map<std::string, int*> model;
    for (int op = 0; op < 20000; op++) {
        std::string key = random_key();
        switch (rng() % 3) {
        case 0: {
            int* value = &values[rng() % values.size()];
            EXPECT_EQ(hashTable_insert(t, key, value), 1);
            // emplace leaves an existing key alone, which matches a table that refuses duplicates;
            // assigning with [] would replace the value and make the model disagree.
            model.emplace(key, value);
            break;
        }
        case 1: {
            auto it = model.find(key);
            EXPECT_EQ(hashTable_lookup(t, key), it == model.end() ? nullptr : it->second) << op;
            break;
        }
        default:
            EXPECT_EQ(hashTable_remove(t, key), model.erase(key) ? 1 : 0) << op;
        }
        ASSERT_EQ(t->list.count, static_cast<int32_t>(model.size()));
    }
    // Enumeration: bucket by bucket, and within a bucket the map's (unsigned byte) order.
    std::vector<std::pair<uint32_t, std::string>> expected;
    for (auto& [key, value] : model)
        expected.emplace_back(hashTable_hashString(key) % t->size, key);
    // Compares the bucket only. The map delivers keys in ascending order, and the stable sort
    // keeps that order within each bucket.
    std::stable_sort(expected.begin(), expected.end(),
                     [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<std::pair<uint32_t, std::string>> seen;
    hashTable_enumerate(t, [&](HashEntry<int*>& e) {
        seen.emplace_back(hashTable_hashString(e.key) % t->size, e.key);
        EXPECT_EQ(e.value, model.at(e.key));
    });
    EXPECT_EQ(seen, expected);
    // Makes sure that the comparison above covered a well-filled table and not a nearly empty one.
    EXPECT_GT(model.size(), 100u);
    hashTable_delete(t);
}
} // namespace

TEST(HashTable, AgreesWithStdMap) {
    HashTable<int*>* inline_search = hashTable_new<int*>(7);
    // The flag is asserted so that each run is known to use its own kind of search: true for the
    // default compare, false for the lambda below, although both order the keys alike.
    ASSERT_TRUE(inline_search->bytewise_keys);
    agrees_with_std_map(inline_search);

    HashTable<int*>* callback_search =
        hashTable_new<int*>(7, hash_entry_create_same<int*>, hash_entry_delete_nothing<int*>,
                            hash_entry_duplicate_refuse<int*>,
                            [](HashEntry<int*>* const& a, HashEntry<int*>* const& b) {
                                return hash_entry_compare_keys(a, b);
                            });
    ASSERT_FALSE(callback_search->bytewise_keys);
    agrees_with_std_map(callback_search);
}
