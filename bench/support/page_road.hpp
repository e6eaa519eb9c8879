// The page's road for benchmarks: commands invoked through the dispatcher as the page invokes them,
// and a query job submitted then polled every 2 ms until it is final (the page's own 150 ms timer
// is left out, so the figure measures the road, not the timer).
#pragma once
#include "dispatch/dispatcher.hpp"
#include "support/timing.hpp"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace varnoth::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// The answer text of a command; a refusal ends the benchmark.
inline std::string call_text(const Dispatcher& dispatcher, const std::string& name, const Json& args) {
    std::promise<std::pair<bool, std::string>> reply;
    auto answer = reply.get_future();
    dispatcher.invoke(name, Payload{args.dump()},
                      [&reply](bool ok, std::string body) { reply.set_value({ok, std::move(body)}); });
    auto [ok, body] = answer.get();
    if (!ok) die(name + ": " + body);
    return body;
}

struct RoadRound {
    double ms = 0;      // from the submit until the final answer was in hand
    size_t rows = 0;    // rows in that answer
    double submit_ms = 0;  // until the submit command answered
    int64_t queue_wait_ms = 0, execution_ms = 0, total_duration_ms = 0;  // as the job recorded them
};

// Submits `sql` as a query job and polls its result until it is completed; a failed or cancelled
// job ends the benchmark. The round ends when the final answer's text is in hand: reading it is
// the harness's work, not the back end's (simdjson takes about 0.7 ms over 10,000 rows, which
// the bare side has no counterpart for). One parser serves every round: a new one would read each
// answer into memory never touched before, and those page faults cost several times the parse.
inline RoadRound page_road_round(const Dispatcher& dispatcher, const std::string& sql, uint64_t epoch) {
    static simdjson::dom::parser parser;  // the benchmarks call this from one thread
    auto start = Clock::now();
    Json submitted =
        Json::parse(call_text(dispatcher, "submit_query_execution_job", {{"sql", sql}, {"clientSessionEpoch", epoch}}));
    const double submit_ms = ms_since(start);
    const Json poll_args = {{"jobId", submitted["job_id"]}};
    for (;;) {
        std::string body = call_text(dispatcher, "get_query_execution_result", poll_args);
        const double in_hand_ms = ms_since(start);
        simdjson::dom::element view;
        std::string_view status;
        if (parser.parse(body).get(view) != simdjson::SUCCESS || view["status"].get(status) != simdjson::SUCCESS)
            die("unreadable job view: " + body.substr(0, 200));
        if (status == "completed") {
            RoadRound round{in_hand_ms, 0, submit_ms};
            simdjson::dom::array rows;
            if (view["result"]["rows"].get(rows) != simdjson::SUCCESS) die("completed without rows");
            round.rows = rows.size();
            if (view["queue_wait_ms"].get(round.queue_wait_ms) || view["execution_ms"].get(round.execution_ms) ||
                view["total_duration_ms"].get(round.total_duration_ms))
                die("completed without timings");
            return round;
        }
        if (status == "failed" || status == "canceled") die(sql + ": job " + std::string(status) + ": " + body);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace varnoth::bench
