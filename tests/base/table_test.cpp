/*
 * Checks a table of records addressed by index, in its two forms. A size of 0 gives a table that
 * grows when full, which moves its records; any other size used here gives a fixed table whose
 * records keep their addresses and which ends the process when one too many is added. table_add
 * returns the new record's index, which stays valid in both forms, while table_set only replaces
 * existing records.
 */
#include "base/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// A record with an owned member, as the world's records have.
struct Record {
    std::string name;
    int value = 0;
};
} // namespace

TEST(Table, GrowableTableGrowsByHalves) {
    Table<Record> t = table_new<Record>(0);
    EXPECT_FALSE(t.fixed_size);
    EXPECT_EQ(t.capacity, 0);
    EXPECT_EQ(t.count, 0);
    std::vector<int32_t> capacities;
    // Capacity starts at 16 and grows by half, rounded down: 81 + 40 = 121, then 181 and 271. The
    // 272nd record is the first that does not fit in 271, which forces the last step to 406.
    for (int32_t i = 0; i < 272; i++) {
        EXPECT_EQ(table_add(t, Record{"r" + std::to_string(i), i}), i);
        if (capacities.empty() || capacities.back() != t.capacity) capacities.push_back(t.capacity);
        if (i == 0) {
            EXPECT_EQ(t.capacity, 16);
        }
        if (i == 16) {
            EXPECT_EQ(t.capacity, 24);
        }
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{16, 24, 36, 54, 81, 121, 181, 271, 406}));
    // Growth moved the records but kept their contents and indices.
    for (int32_t i = 0; i < t.count; i++) {
        EXPECT_EQ(t[i].name, "r" + std::to_string(i));
        EXPECT_EQ(t[i].value, i);
    }
}

TEST(Table, FixedTableRecordsNeverMove) {
    Table<Record> t = table_new<Record>(2000);
    EXPECT_TRUE(t.fixed_size);
    EXPECT_EQ(t.capacity, 2000);
    table_add(t, Record{"first", 1});
    // This pointer is kept across all later additions, which only a fixed table allows.
    const Record* first = &t[0];
    for (int32_t i = 1; i < 2000; i++)
        EXPECT_EQ(table_add(t, Record{"", i}), i);
    EXPECT_EQ(&t[0], first);
    EXPECT_EQ(first->name, "first");
    EXPECT_EQ(t.count, 2000);
    EXPECT_EQ(t.capacity, 2000);
}

TEST(Table, CopiedFixedTableRecordsNeverMoveEither) {
    Table<Record> original = table_new<Record>(100);
    table_add(original, Record{"a", 1});
    Table<Record> copy = original;
    // Taken from the copy, which has its own storage. The copy must keep room for all 100 records,
    // not just for the one it holds.
    const Record* first = &copy[0];
    for (int32_t i = 1; i < 100; i++)
        table_add(copy, Record{"", i});
    EXPECT_EQ(&copy[0], first);
    EXPECT_EQ(copy[0].name, "a");
    EXPECT_EQ(original.count, 1);
}

TEST(TableDeathTest, FullFixedTableIsFatal) {
    Table<Record> t = table_new<Record>(2000);
    for (int32_t i = 0; i < 2000; i++)
        table_add(t, Record{"", i});
    // The statement runs in a child process, which must exit with status 1 and print the message
    // to stderr.
    EXPECT_EXIT(table_add(t, Record{"one too many", 2000}), ::testing::ExitedWithCode(1),
                "Fixed size table full\\.");
}

TEST(Table, TableSetOverwritesInRangeOnly) {
    Table<Record> t = table_new<Record>(0);
    table_add(t, Record{"a", 1});
    table_add(t, Record{"b", 2});
    EXPECT_EQ(table_set(t, -1, Record{"x", 9}), 0);
    // Index 2 equals the count, so it is out of range: table_set does not append.
    EXPECT_EQ(table_set(t, 2, Record{"x", 9}), 0);
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(table_set(t, 1, Record{"B", 20}), 1);
    EXPECT_EQ(t[1].name, "B");
    EXPECT_EQ(t[1].value, 20);
    EXPECT_EQ(t[0].name, "a");
    EXPECT_EQ(table_add(t, Record{"c", 3}), 2); // the overwritten record kept its index
    EXPECT_EQ(t[1].name, "B");
}
