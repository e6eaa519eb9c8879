// Bounds on one call that follows a peer's answers: next links, continuation tokens, polls of a
// job that is not done yet. A peer may hand out one more page for ever, each with rows on it, so
// the call ends at a deadline and once what it took (bytes of answers, values held) passes its
// limit, each with its own error naming what was stopped.
#pragma once
#include "common/error.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace varnoth {

struct FollowLimits {
    std::chrono::milliseconds deadline{std::chrono::minutes(10)};
    uint64_t max_bytes = std::numeric_limits<uint64_t>::max();  // answer bytes taken so far
    uint64_t max_items = std::numeric_limits<uint64_t>::max();  // values (or objects) held so far
};

// An engine's result pages: ten minutes, past any query's own time-out (at most five), with room
// for a schema of about a million columns (some 100 MB of answers and five million values).
FollowLimits result_paging_limits();

// A listing: ten minutes and a million objects (or entries) kept. It holds one page at a time,
// so only what its caller keeps is counted; what the caller passes by is bounded by the time.
FollowLimits listing_limits();

// A replay of files a lakehouse table's writers control, not this system: a Delta log's commits and
// checkpoint parts, an Iceberg snapshot's manifest list and manifests. Ten minutes, 250,000 files
// (two snapshots of the most manifests a list may name, or a log of as many commits) and 8 GiB of
// them read. Each file is dropped once applied; what the table's state keeps has its own bounds.
FollowLimits table_replay_limits();

// The limits of a call that holds nothing of what it follows (a count of rows): the deadline
// alone, since what it drops costs nothing past the page in hand.
FollowLimits deadline_only(const FollowLimits& limits);

// A call stopped by its FollowLimits.
class FollowStopped : public Error {
public:
    using Error::Error;
};

// Whether an error's text (as carried on through coded errors) tells of a FollowStopped: such a
// stop is not transient, and a call tried again would only run into its bound once more.
bool tells_of_follow_stop(std::string_view text);

class PeerFollow {
public:
    // `what` starts the errors: "Trino query", "S3 listing of bucket b". `items` names what
    // max_items counts ("values", "objects"). The deadline runs from `started`: a call whose first
    // read came before it could name its follow keeps the time that read took.
    PeerFollow(std::string what, FollowLimits limits, std::string items = "values",
               std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now());

    // Before asking for more: throws FollowStopped once the deadline has passed.
    void check_deadline() const;
    // Counts one answer; throws FollowStopped when the totals pass their limits.
    void took(uint64_t bytes, uint64_t items);
    // What is left of the deadline, rounded up (at least 1 ms).
    std::chrono::milliseconds time_left() const;
    // A request's own time-out, shortened to what is left of the deadline (at least 1 ms).
    std::chrono::milliseconds request_timeout(std::chrono::milliseconds own) const;
    // One request of the call, made by `send` with the time-out it is given: none starts past the
    // deadline, each ends by it, and one cut short by it fails as the deadline's (FollowStopped).
    template <class Send>
    auto request(std::chrono::milliseconds own_timeout, Send&& send) const {
        check_deadline();
        const std::chrono::milliseconds timeout = request_timeout(own_timeout);
        try {
            return send(timeout);
        } catch (const std::exception&) {
            if (timeout < own_timeout) check_deadline(kTimerSlack);
            check_deadline();
            throw;
        }
    }

    uint64_t items() const { return items_; }

private:
    // A transfer given the deadline's time-out may give up a moment before the deadline by this
    // clock: its failure that close to the deadline is the deadline's.
    static constexpr std::chrono::milliseconds kTimerSlack{20};

    // Throws FollowStopped once the deadline is less than `slack` away.
    void check_deadline(std::chrono::milliseconds slack) const;
    [[noreturn]] void stop(const std::string& at) const;

    std::string what_;
    FollowLimits limits_;
    std::string unit_;
    std::chrono::steady_clock::time_point until_;
    uint64_t bytes_ = 0;
    uint64_t items_ = 0;
};

// One request that is part of `within`'s call when there is one (a file of a replay, a listing a
// replay starts with): it ends by that call's deadline as well as by its own time-out, and one cut
// short by the deadline fails as the call's stop. Without `within`, the request's own time-out.
template <class Send>
auto request_within(const PeerFollow* within, std::chrono::milliseconds own_timeout, Send&& send) {
    return within ? within->request(own_timeout, send) : send(own_timeout);
}

}  // namespace varnoth
