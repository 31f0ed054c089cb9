#include "app/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmoria {
namespace {

TEST(OrderedWorkTest, ResultsComeInOrderWhateverOrderTheyAreMadeIn) {
    for (const unsigned workers : {0u, 1u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        constexpr std::size_t Count = 200;
        std::atomic<std::size_t> made{0};
        std::atomic<std::size_t> taken{0};
        std::atomic<bool> tooFarAhead{false};
        constexpr std::size_t Ahead = 4;
        OrderedWork<std::size_t> work(
            Count, workers, Ahead, [&](std::size_t item, unsigned worker) {
                EXPECT_LT(worker, std::max(workers, 1u));
                // No item is begun more than Ahead past the last one taken (counted here once its
                // take returns: one more may be in taking).
                if (item > taken.load() + Ahead) tooFarAhead = true;
                // Later items finish first now and then.
                if (item % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++made;
                return item * 3;
            });
        for (std::size_t i = 0; i < Count; ++i) {
            EXPECT_EQ(work.take(), i * 3);
            taken = i + 1;
        }
        EXPECT_EQ(made.load(), Count);
        EXPECT_FALSE(tooFarAhead.load());
    }
}

TEST(OrderedWorkTest, AFailureIsThrownForItsOwnItemAndTheRestGoOn) {
    for (const unsigned workers : {0u, 4u}) {
        OrderedWork<int> work(5, workers, 8, [](std::size_t item, unsigned) {
            if (item == 2) throw std::runtime_error("item 2");
            return static_cast<int>(item);
        });
        EXPECT_EQ(work.take(), 0);
        EXPECT_EQ(work.take(), 1);
        EXPECT_THROW(work.take(), std::runtime_error);
        EXPECT_EQ(work.take(), 3);
        EXPECT_EQ(work.take(), 4);
    }
}

TEST(OrderedWorkTest, WhatIsNotTakenIsDroppedAndTheWorkersEnd) {
    std::atomic<int> made{0};
    {
        OrderedWork<int> work(1000, 4, 2, [&](std::size_t item, unsigned) {
            ++made;
            return static_cast<int>(item);
        });
        EXPECT_EQ(work.take(), 0);
    }  // a stop between photos: the destructor must not wait for the other 999
    EXPECT_LT(made.load(), 20);
}

}  // namespace
}  // namespace velmoria
