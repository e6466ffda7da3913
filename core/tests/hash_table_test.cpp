#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hash_table.hpp"

using vellum::hash_table::HashTable;

namespace {

struct Named {
    std::string name;
    int number = 0;
};

// A well-mixed hash of a number: a Fibonacci product, its high half folded
// into the low one.
std::uint64_t fibonacci(std::uint64_t key) {
    const std::uint64_t h = key * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

const Named* find(const HashTable<Named>& table, std::uint64_t hash, std::string_view name) {
    return table.find(hash, [&](const Named& n) { return n.name == name; });
}

}  // namespace

// Through several growths every value stays found under its own key, and
// keys never stored are not.
TEST(HashTable, FindsWhatWasInsertedAcrossGrowth) {
    HashTable<Named> table;
    EXPECT_EQ(find(table, fibonacci(1), "1"), nullptr);
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(find(table, fibonacci(i), std::to_string(i)), nullptr) << i;
        table.insert(fibonacci(i), Named{std::to_string(i), i});
    }
    EXPECT_EQ(table.size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        const Named* found = find(table, fibonacci(i), std::to_string(i));
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->number, i);
    }
    for (int i = 5000; i < 6000; ++i) EXPECT_EQ(find(table, fibonacci(i), std::to_string(i)), nullptr);
}

// Hashes that agree, wholly or in the bits a slot keeps, are told apart by
// the caller's predicate; a high half of zero and runs of slots that wrap
// round the end of the array are found like any other.
TEST(HashTable, CollidingHashes) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> hashes;
    };
    const Case cases[] = {
        {"one hash for all", std::vector<std::uint64_t>(40, 0x1234567890ABCDEFull)},
        {"same low half", {0x000000010000ABCDull, 0x000000020000ABCDull, 0x000000030000ABCDull}},
        {"low half zero", {0x0000000000000000ull, 0xFFFFFFFF00000000ull, 0x0000000100000000ull}},
        {"last slot first", std::vector<std::uint64_t>(12, 0x00000000FFFFFFFFull)},
    };
    for (const Case& c : cases) {
        HashTable<Named> table;
        for (std::size_t i = 0; i < c.hashes.size(); ++i) {
            table.insert(c.hashes[i], Named{std::to_string(i), static_cast<int>(i)});
        }
        for (std::size_t i = 0; i < c.hashes.size(); ++i) {
            const Named* found = find(table, c.hashes[i], std::to_string(i));
            ASSERT_NE(found, nullptr) << c.what << " " << i;
            EXPECT_EQ(found->number, static_cast<int>(i)) << c.what;
        }
        EXPECT_EQ(find(table, c.hashes[0], "absent"), nullptr) << c.what;
    }
}

// Move-only values move with growth; a found value can be changed in place.
TEST(HashTable, MoveOnlyValuesChangedInPlace) {
    HashTable<std::unique_ptr<int>> table;
    for (int i = 0; i < 100; ++i) *table.insert(fibonacci(i), std::make_unique<int>(i)) += 1000;
    for (int i = 0; i < 100; ++i) {
        const auto same = [&](const std::unique_ptr<int>& p) { return *p % 1000 == i; };
        std::unique_ptr<int>* found = table.find(fibonacci(i), same);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(**found, 1000 + i);
        **found = -1;
        EXPECT_EQ(table.find(fibonacci(i), same), nullptr);
    }
}
