/*
 * Checks how hooks registered on a cancel token behave before, during and after a cancel. A hook
 * stays registered only while the handle from on_cancel lives, so the tests steer it through the
 * handles' scopes.
 */
#include "query_engine/cancel_token.hpp"

#include "query_engine/engine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace varnoth {
namespace {

TEST(CancelToken, HooksRunOnceAndOnlyWhileRegistered) {
    CancelToken token;
    int a = 0, b = 0;
    auto reg_a = token.on_cancel([&] { ++a; });
    { auto reg_b = token.on_cancel([&] { ++b; }); }  // removed before the cancel
    token.cancel();
    token.cancel();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_THROW(token.throw_if_cancelled(), QueryCancelled);
}

TEST(CancelToken, LateRegistrationRunsAtOnceAndOtherTokensAreUntouched) {
    CancelToken token, other;
    CancelToken copy = token;  // copies share one state
    copy.cancel();
    bool ran = false;
    // The shared state was already cancelled through copy, so the hook must run inside this call.
    auto reg = token.on_cancel([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(other.cancelled());
    EXPECT_NO_THROW(other.throw_if_cancelled());
}

TEST(CancelToken, UnregisteringWaitsForARunningHook) {
    CancelToken token;
    std::atomic<bool> started = false, finished = false;
    auto reg = std::make_unique<CancelToken::Registration>(token.on_cancel([&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    }));
    // The cancel needs its own thread so that the reset can come while the hook sleeps; a reset
    // that returned early would find finished still false.
    std::thread canceller([&] { token.cancel(); });
    while (!started) std::this_thread::yield();
    reg.reset();  // must not return while the hook still runs
    EXPECT_TRUE(finished);
    canceller.join();
}

}  // namespace
}  // namespace varnoth
