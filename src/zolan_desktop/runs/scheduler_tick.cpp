/*
 * Turns schedule text into entries and, on each tick, decides entry by entry whether to submit a
 * run. Reading is strict: the first malformed entry throws and no list is returned. A tick takes a
 * lock for the pipeline, asks the runs table for recent successes and live runs, and then submits.
 * Refusals become failed rows in that same table, and the next tick reads them back to avoid
 * recording the same reason twice.
 */
#include "runs/scheduler_tick.hpp"

#include "common/json_describe.hpp"
#include "common/time.hpp"
#include "memory/millisecond_ids.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/run_metrics_store.hpp"
#include "runs/cron_interval.hpp"
#include "runs/run_lock.hpp"
#include "runs/run_log.hpp"
#include "runs/run_summary.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace varnoth::runs {

namespace {

std::string string_member(const Json& value) {
    if (!value.is_string())
        throw InvalidInput("invalid type: " + describe_json_value(value) + ", expected a string");
    return value.get<std::string>();
}

// Accepts both forms. An array is read by position, so ["p1", "0 * * * *"] has the pipeline id
// first and must hold exactly two elements; an object may carry further keys, which are ignored.
ScheduleEntry entry_of(const Json& value) {
    if (value.is_array()) {
        if (value.size() != 2)
            throw InvalidInput("invalid length " + std::to_string(value.size()) + ", expected struct ScheduleEntry with 2 elements");
        return {string_member(value[0]), string_member(value[1])};
    }
    if (!value.is_object())
        throw InvalidInput("invalid type: " + describe_json_value(value) + ", expected struct ScheduleEntry");
    // Presence is checked for both names before either type, so {"cron": 5} reports the missing
    // pipelineId, not the wrong type of cron. The const lookups below rely on it, as they must not
    // meet an absent key.
    for (const char* name : {"pipelineId", "cron"})
        if (!value.contains(name)) throw InvalidInput(std::string("missing field `") + name + "`");
    return {string_member(value["pipelineId"]), string_member(value["cron"])};
}

// The JSON library keeps one of two equal keys silently; the reader must refuse a repeated
// pipelineId or cron (other keys are ignored, repeated or not). The first such key of each entry
// object, by entry index.
std::map<size_t, std::string> duplicate_fields(std::string_view text) {
    // One set of seen keys per object still open, so the size is the object nesting depth; arrays
    // do not add to it.
    std::vector<std::set<std::string>> open;
    std::map<size_t, std::string> duplicates;
    size_t entries = 0;
    using Event = Json::parse_event_t;
    const Json ignored = Json::parse(text, [&](int depth, Event event, Json& parsed) {
        // Depth 1 is an element of the top-level array, whatever its type.
        if (depth == 1 && (event == Event::object_start || event == Event::array_start || event == Event::value))
            ++entries;
        if (event == Event::object_start) open.emplace_back();
        if (event == Event::object_end && !open.empty()) open.pop_back();
        // Size 1 means the key belongs to an outermost object, so a "cron" repeated inside a
        // nested object is ignored. An object inside an array entry also has size 1, which is why
        // read_schedule_entries checks that the entry itself is an object.
        if (event == Event::key && open.size() == 1) {
            const std::string key = parsed.get<std::string>();
            // The counter was raised when the entry began, hence the index entries - 1. emplace
            // leaves an existing element alone, so the first repeated key of an entry is the one
            // reported.
            if ((key == "pipelineId" || key == "cron") && !open.back().insert(key).second)
                duplicates.emplace(entries - 1, key);
        }
        return true;
    });
    (void)ignored;
    return duplicates;
}

// The start of the window as the runs table writes times; kept within the years it can sort.
std::string window_start(std::int64_t now_secs, std::int64_t interval_minutes) {
    constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01 00:00:00
    constexpr std::int64_t kLast = 253402300799;   // 9999-12-31 23:59:59
    // At 1700000000 with an interval of 60 minutes the window starts at 1699996400.
    const std::int64_t start = now_secs - interval_minutes * 60;
    return time::format_sqlite(std::clamp(start, kFirst, kLast));
}

// A count that throws reads as 0, which the tick takes as "no such run", so the entry goes on
// towards submission.
std::int64_t count_or_zero(const std::function<std::int64_t()>& count) {
    try {
        return count();
    } catch (const std::exception&) {
        return 0;
    }
}

// Written by record_refusal and matched by refusal_recorded; rows stored under another value would
// no longer be recognised.
constexpr const char* kRefusedPhase = "scheduler_refused";

// True when the pipeline's latest run is the record of this same refusal.
bool refusal_recorded(const KnowledgeBase& kb, const std::string& pipeline_id, const std::string& reason) {
    // Only one run is looked at, so after any other run in between the same refusal is recorded
    // again.
    const auto latest = memory::list_pipeline_runs(kb, pipeline_id, 1);
    if (latest.empty() || latest.front().status != "failed") return false;
    const std::string& summary = latest.front().summary_json;
    return summary_text(summary, "phase") == kRefusedPhase && summary_text(summary, "refusal") == reason;
}

// One failed run with the reason, so the monitor shows why the schedule does not run; no lease is
// taken and nothing executes.
void record_refusal(const KnowledgeBase& kb, const std::string& pipeline_id, const std::string& reason) {
    memory::PipelineRunRow row;
    row.pipeline_id = pipeline_id;
    row.mode = "execute";
    row.status = "failed";
    row.run_target_id = "rt_local_stub";
    row.summary_json =
        Json{{"phase", kRefusedPhase}, {"pipeline_id", pipeline_id}, {"refusal", reason}, {"run_target_id", "rt_local_stub"}}
            .dump();
    // The id is set inside the callback because a taken id leads to another try with a new one.
    const std::string run_id = memory::insert_with_millisecond_id(
        "pr_" + pipeline_id + "_", time::now_unix_ms(), "pipeline_runs.run_id", [&](const std::string& id) {
            row.run_id = id;
            memory::insert_pipeline_run(kb, row);
        });
    log_run_line(kb, run_id, "error", "Scheduled run refused: " + reason);
}

}  // namespace

std::vector<ScheduleEntry> read_schedule_entries(std::string_view text) {
    const Json doc = parse_json_text(text);
    if (!doc.is_array()) throw InvalidInput("invalid type: " + describe_json_value(doc) + ", expected a sequence");
    // Needs the raw text, because `doc` has already lost the repeated key.
    const auto duplicates = duplicate_fields(text);
    std::vector<ScheduleEntry> entries;
    for (size_t i = 0; i < doc.size(); ++i) {
        // Checked before entry_of, so an entry with two crons and no pipelineId reports the
        // duplicate, not the missing field.
        if (auto it = duplicates.find(i); it != duplicates.end() && doc[i].is_object())
            throw InvalidInput("duplicate field `" + it->second + "`");
        entries.push_back(entry_of(doc[i]));
    }
    return entries;
}

std::vector<std::string> tick_pipeline_scheduler(const KnowledgeBase& kb, const RunEngine& engine,
                                                 const std::vector<ScheduleEntry>& entries,
                                                 const std::function<void(const PipelineRunSubmitOutcome&)>& started) {
    std::vector<std::string> result;
    // Read once, so all entries are measured against the same moment even when an earlier local
    // run takes long.
    const std::int64_t now = time::now_unix_secs();
    for (const auto& entry : entries) {
        // Check and submit as one step against other ticks: whoever holds the pipeline's tick
        // lock decides; the others skip it.
        std::optional<RunLock> deciding;
        // An error while taking the lock leaves `deciding` empty and skips the entry, as if
        // another tick held it. The lock lasts to the end of the loop body, so it covers the
        // submission too; let go earlier, another tick could count before the new row exists and
        // start a second run.
        try {
            deciding = RunLock::try_take(kb, "scheduler:" + entry.pipeline_id);
        } catch (const Error&) {
        }
        if (!deciding) continue;
        const std::string since = window_start(now, cron_to_interval_minutes(entry.cron));
        // Only successes count here, so a failed run does not hold its pipeline back until the
        // next interval.
        if (count_or_zero([&] { return memory::count_succeeded_runs_since(kb, entry.pipeline_id, since); }) > 0) continue;
        if (count_or_zero([&] { return memory::count_live_runs(kb, entry.pipeline_id); }) > 0) continue;
        try {
            const auto outcome = submit_pipeline_run_execution(kb, engine, entry.pipeline_id, "rt_local_stub");
            // Added before the callback runs: if `started` throws, the pipeline is still reported
            // as started. A local run that ended "failed" counts as started as well.
            result.push_back(entry.pipeline_id);
            started(outcome);
        } catch (const RunRefused& e) {
            if (refusal_recorded(kb, entry.pipeline_id, e.what())) continue;
            std::fprintf(stderr, "Scheduler: refused pipeline %s: %s\n", entry.pipeline_id.c_str(), e.what());
            // Has its own try because an exception leaving a handler would end the tick and drop
            // the remaining entries.
            try {
                record_refusal(kb, entry.pipeline_id, e.what());
            } catch (const std::exception& store) {
                std::fprintf(stderr, "Scheduler: refusal of pipeline %s not recorded: %s\n", entry.pipeline_id.c_str(),
                             store.what());
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Scheduler: failed to trigger pipeline %s: %s\n", entry.pipeline_id.c_str(), e.what());
        }
    }
    return result;
}

}  // namespace varnoth::runs
