// One background thread that runs callbacks at their deadlines: query time-outs cancel their
// call's token from here, so a blocked engine call needs no thread of its own to watch it.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

namespace varnoth {

class DeadlineTimer {
public:
    using Clock = std::chrono::steady_clock;

    // Cancels the pending callback when destroyed; waits for it when it is running right now.
    class Scheduled {
    public:
        Scheduled() = default;
        Scheduled(Scheduled&& other) noexcept : id_(other.id_) { other.id_ = 0; }
        Scheduled& operator=(Scheduled&&) = delete;
        Scheduled(const Scheduled&) = delete;
        ~Scheduled();

    private:
        friend class DeadlineTimer;
        explicit Scheduled(uint64_t id) : id_(id) {}
        uint64_t id_ = 0;
    };

    // The callback must be quick (a token's cancel hooks); it runs on the timer thread.
    [[nodiscard]] static Scheduled at(Clock::time_point deadline, std::function<void()> callback);
};

}  // namespace varnoth
