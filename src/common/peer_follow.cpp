/*
 * Keeps running totals of bytes and items beside a fixed end time, and turns whichever bound is
 * crossed into a FollowStopped. The deadline is checked before a request and again when one fails,
 * while took counts an answer after it has arrived, so the answer that crosses a limit has already
 * been received.
 */
#include "common/peer_follow.hpp"

#include <algorithm>

namespace varnoth {

namespace {

// stop appends this text and tells_of_follow_stop searches for it, so both must keep using the one
// constant or a stop carried on as text goes unrecognised.
constexpr std::string_view kStopEnd = ": the peer still had more to hand out";

// Clamps instead of wrapping, since a wrapped total would look small and slip under its limit.
// With a = max - 3 and b = 5, 5 > 3 gives max.
uint64_t saturating_add(uint64_t a, uint64_t b) {
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

FollowLimits result_paging_limits() { return {std::chrono::minutes(10), 256ull << 20, 8'000'000}; }

FollowLimits listing_limits() {
    return {std::chrono::minutes(10), std::numeric_limits<uint64_t>::max(), 1'000'000};
}

FollowLimits table_replay_limits() { return {std::chrono::minutes(10), 8ull << 30, 250'000}; }

// The limits left out take their default maximum, which even a saturated total cannot exceed, so
// took never stops such a call.
FollowLimits deadline_only(const FollowLimits& limits) { return FollowLimits{limits.deadline}; }

bool tells_of_follow_stop(std::string_view text) { return text.find(kStopEnd) != std::string_view::npos; }

PeerFollow::PeerFollow(std::string what, FollowLimits limits, std::string items,
                       std::chrono::steady_clock::time_point started)
    : what_(std::move(what)), limits_(limits), unit_(std::move(items)), until_(started + limits.deadline) {}

void PeerFollow::stop(const std::string& at) const {
    throw FollowStopped(what_ + " was stopped at " + at + std::string(kStopEnd));
}

void PeerFollow::check_deadline() const { check_deadline(std::chrono::milliseconds(0)); }

void PeerFollow::check_deadline(std::chrono::milliseconds slack) const {
    // Reaching the end time exactly already counts as past it; with 20 ms of slack, 20 ms left
    // stops too.
    if (std::chrono::steady_clock::now() + slack < until_) return;
    const auto ms = limits_.deadline.count();
    stop(ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

void PeerFollow::took(uint64_t bytes, uint64_t items) {
    bytes_ = saturating_add(bytes_, bytes);
    items_ = saturating_add(items_, items);
    // A total equal to its limit still passes.
    if (bytes_ > limits_.max_bytes) {
        // A limit below 1 MiB shifts to zero and is named in bytes instead.
        const uint64_t mib = limits_.max_bytes >> 20;
        stop(mib ? std::to_string(mib) + " MiB of answers" : std::to_string(limits_.max_bytes) + " bytes of answers");
    }
    if (items_ > limits_.max_items) stop(std::to_string(limits_.max_items) + " " + unit_);
}

std::chrono::milliseconds PeerFollow::time_left() const {
    // Rounded up: a request cut short by the deadline ends at or past it, so its time-out is the
    // deadline's error rather than the request's.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until_ - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(1));
}

// With 4,200 ms left, an own time-out of 30 s becomes 4,200 ms; one of zero or less becomes 1 ms.
std::chrono::milliseconds PeerFollow::request_timeout(std::chrono::milliseconds own) const {
    return std::min(time_left(), std::max(own, std::chrono::milliseconds(1)));
}

}  // namespace varnoth
