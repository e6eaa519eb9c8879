/*
 * Eight threads each add one to a shared Guarded<int> 1,000 times; a lost update leaves the total
 * below 8,000.
 */
#include "common/guarded.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(Guarded, ConcurrentUpdatesAreNotLost) {
    varnoth::Guarded<int> g(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) g.with([](int& v) { ++v; });
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(g.get(), 8000);
}
