/*
 * Checks the index table against a plain list of the hashes it was given. Indexes go in under
 * hashes chosen to spread, to collide or to differ in few bits, and each is then looked up through
 * both searches. Other tests bound the longest run of used slots for 100000 alike hashes, and ask
 * a table that holds nothing.
 */
#include "app/index_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace velmoria {

namespace {

// Every index found by its hash, none by another, across the table's growth from empty; and
// where hashes are equal, every index that has it.
TEST(IndexTableTest, FindsEveryIndexByItsHashThroughGrowthAndCollisions) {
    struct Case {
        const char* what;
        std::size_t expected;  // room asked for ahead
        std::uint64_t (*hashOf)(std::uint32_t index, std::mt19937_64& random);
    };
    // Index 3 gets the hash 3 << 32 | 7 in the third case; in the last, indexes 20 to 29 share 2 *
    // 977 = 1954.
    const Case cases[] = {
        {"random hashes, grown from empty", 0,
         [](std::uint32_t, std::mt19937_64& random) { return random(); }},
        {"random hashes, sized ahead", 3000,
         [](std::uint32_t, std::mt19937_64& random) { return random(); }},
        {"hashes that differ in their high half alone", 0,
         [](std::uint32_t index, std::mt19937_64&) { return std::uint64_t{index} << 32 | 7; }},
        {"hashes that differ in their lowest bits alone", 0,
         [](std::uint32_t index, std::mt19937_64&) { return std::uint64_t{1} << 40 | index; }},
        {"ten indexes a hash", 0,
         [](std::uint32_t index, std::mt19937_64&) { return std::uint64_t{index / 10} * 977; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeded anew for each case, so both random cases insert the same hashes and differ only
        // in growth.
        std::mt19937_64 random(1);  // NOLINT(cert-msc32-c,cert-msc51-cpp): repeatable
        constexpr std::uint32_t count = 3000;
        // Room for 3000 makes 3000 * 4 / 3 + 1 = 4001 slots and never grows; from 0, the first
        // insert makes 2 slots, the second 5, the fourth 10.
        IndexTable table(c.expected);
        std::vector<std::uint64_t> hashes;
        for (std::uint32_t index = 0; index < count; ++index) {
            hashes.push_back(c.hashOf(index, random));
            table.insert(hashes.back(), index);
        }
        for (std::uint32_t index = 0; index < count; ++index) {
            std::vector<std::uint32_t> found = table.all(hashes[index]);
            // Growth places slots anew, so equal hashes may come back in another order than they
            // went in.
            std::sort(found.begin(), found.end());
            std::vector<std::uint32_t> expected;
            for (std::uint32_t other = 0; other < count; ++other) {
                if (hashes[other] == hashes[index]) expected.push_back(other);
            }
            ASSERT_EQ(found, expected) << "index " << index;
            EXPECT_TRUE(table.any(hashes[index], [index](std::uint32_t i) { return i == index; }));
        }
        EXPECT_FALSE(table.any(0xFEEDFACE, [](std::uint32_t) { return true; }));
    }
}

// However alike the hashes, as those of names that differ in their last letter are, they spread
// over the table: no search walks more than a short run of slots.
TEST(IndexTableTest, AlikeHashesSpreadOverTheTable) {
    struct Case {
        const char* what;
        std::uint64_t (*hashOf)(std::uint32_t index);
    };
    const Case cases[] = {
        {"the lowest bits alone differ",
         [](std::uint32_t i) { return std::uint64_t{1} << 40 | i; }},
        {"the high half alone differs", [](std::uint32_t i) { return std::uint64_t{i} << 32; }},
        {"steps of FNV-1a's multiplier", [](std::uint32_t i) { return std::uint64_t{i} * 435; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::size_t expected : {std::size_t{0}, std::size_t{100000}}) {
            IndexTable table(expected);
            for (std::uint32_t index = 0; index < 100000; ++index) {
                table.insert(c.hashOf(index), index);
            }
            // Placed by their low 32 bits unmixed, the first case's hashes would all start from
            // slots 0 to 3 of 133334 and fill one run.
            EXPECT_LT(table.longestRun(), 100u) << "sized for " << expected;
        }
    }
}

TEST(IndexTableTest, EmptyTableFindsNothing) {
    // No slots at all: a search must return before it reads one.
    const IndexTable table;
    EXPECT_EQ(table.longestRun(), 0u);
    EXPECT_TRUE(table.all(0).empty());
    EXPECT_FALSE(table.any(12345, [](std::uint32_t) { return true; }));
}

}  // namespace
}  // namespace velmoria
