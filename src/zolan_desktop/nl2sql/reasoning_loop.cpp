/*
 * Runs the generate, check and repair cycle for one question. Each attempt asks the generator for
 * a reply, validates it, optionally dry-runs and reviews the SQL, and either finishes or stores a
 * directive that the next attempt sends along. LoopRun carries the attempt number, the directives
 * and the last error between attempts, and writes the trace when a knowledge base is given. The
 * trace must be started before rows are added and is finalized once, on whichever path ends the
 * run.
 */
#include "nl2sql/reasoning_loop.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "llm/provider_exchange.hpp"
#include "memory/nl2sql_store.hpp"
#include "nl2sql/sql_blocks.hpp"
#include "nl2sql/sql_validation.hpp"
#include "sql/text_case.hpp"
#include "workspace_docs/uuid_v4.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace varnoth {

namespace {

struct RepairInfo {
    std::string_view name;
    std::string_view directive;
};

// Rows must stand in the order of the RepairClass enumerators, because info() uses the
// enumerator's value as the index. The first seven names are also the validator's error codes; the
// last three are set by the loop itself or serve as the default. A new class therefore needs its
// row at the matching position, and the array size and the search bound in
// repair_class_from_error_code checked.
constexpr std::array<RepairInfo, 10> kRepairs = {{
    {"empty_sql", "Your previous response contained no fenced ```sql block. Return exactly one executable SQL block."},
    {"unsafe_write_query",
     "Only read-only SELECT statements are allowed. Remove any DDL/DML and rewrite as an analytics query."},
    {"query_too_large", "Your SQL was too long. Simplify the query — shorter CTEs, fewer columns, a LIMIT clause."},
    {"mongodb_subset_violation",
     "This engine is MongoDB. Only use SELECT ... FROM collection [WHERE field = literal] [LIMIT n]. No JOIN and no "
     "GROUP BY."},
    {"sql_parse_error",
     "Your previous SQL failed to parse. Return a syntactically valid query for the engine declared in the schema."},
    {"unknown_table_reference",
     "You referenced a table that is not in the schema. Use ONLY tables present in `tables[].name` in the schema "
     "JSON."},
    {"unknown_column_reference",
     "You referenced a column that does not exist on the referenced table. Use ONLY columns listed in the schema "
     "JSON for each table."},
    {"critic_revise",
     "A reviewer flagged problems with your last answer; revise the SQL to address every reason listed below."},
    {"dry_run_failure",
     "Engine dry-run rejected your SQL. Fix the issue reported by the engine and return a revised SELECT."},
    {"unclassified", "Your previous SQL failed validation. Return a corrected SELECT that addresses the hint."},
}};

const RepairInfo& info(RepairClass repair) { return kRepairs[static_cast<size_t>(repair)]; }

// One run's state and its trace writes.
class LoopRun {
public:
    // Keeps a reference to the request, so the request must outlive the run.
    LoopRun(const ReasoningRequest& request, std::string trace_id) : request_(request), trace_id_(std::move(trace_id)) {}

    // Takes the row by value and fills in the ids and attempt number, so callers supply only what
    // is particular to their stage. A failed write is logged and swallowed: losing a trace row
    // must not cost the user the answer.
    void record(memory::ReasoningIterationRow row) {
        if (!request_.knowledge_base) return;
        row.iteration_id = new_id();
        row.trace_id = trace_id_;
        row.iteration = attempt;
        try {
            memory::append_reasoning_iteration(*request_.knowledge_base, row);
        } catch (const std::exception& error) {
            log::warn("nl2sql", std::string("reasoning trace row not written: ") + error.what());
        }
    }

    // Closes the trace and builds the outcome from the current state, so attempt, last_error and
    // last_repair must be up to date before the call. A failure to finalize is only logged.
    ReasoningOutcome finish(ReasoningStatus status, const std::optional<std::string>& final_sql,
                            const std::optional<std::string>& final_response) {
        if (request_.knowledge_base) {
            try {
                memory::finalize_reasoning_trace(*request_.knowledge_base, trace_id_,
                                                 std::string(reasoning_status_name(status)), final_sql);
            } catch (const std::exception& error) {
                log::warn("nl2sql", std::string("reasoning trace not finalized: ") + error.what());
            }
        }
        ReasoningOutcome outcome;
        outcome.trace_id = trace_id_;
        outcome.status = status;
        outcome.final_sql = final_sql;
        outcome.final_response = final_response;
        outcome.iterations = attempt;
        // A success can follow earlier failed attempts. Their error is left out so that it does
        // not appear to belong to the accepted SQL.
        if (status != ReasoningStatus::Success) {
            outcome.last_error = last_error;
            if (last_repair) outcome.last_repair_class = std::string(repair_class_name(*last_repair));
        }
        return outcome;
    }

    // Stores why the attempt failed. Without a directive the chat stays unchanged, so a further
    // attempt would send the same messages again.
    void fail(RepairClass repair, std::optional<std::string> error, std::optional<std::string> directive) {
        last_error = std::move(error);
        last_repair = repair;
        if (directive) repairs.push_back({"user", std::move(*directive)});
    }

    const std::string& trace_id() const { return trace_id_; }

    // Counts from 1 inside the loop and is used for both the trace rows and the reported number of
    // iterations.
    uint32_t attempt = 0;
    // Grows through the run, so later attempts see the earlier directives as well.
    std::vector<ChatMessage> repairs;
    std::optional<std::string> last_error;
    std::optional<RepairClass> last_repair;

private:
    const ReasoningRequest& request_;
    std::string trace_id_;
};

}  // namespace

std::string_view repair_class_name(RepairClass repair) { return info(repair).name; }

RepairClass repair_class_from_error_code(const std::optional<std::string>& code) {
    if (code)
        for (size_t i = 0; i < 7; ++i)
            if (kRepairs[i].name == *code) return static_cast<RepairClass>(i);
    return RepairClass::Unclassified;
}

// Appends the detail on a new line; an absent or empty detail leaves the fixed text alone.
std::string repair_directive(RepairClass repair, const std::optional<std::string>& detail) {
    std::string out(info(repair).directive);
    if (detail && !detail->empty()) out += "\nValidator hint: " + *detail;
    return out;
}

// Reads a reply that is bare JSON or JSON inside a code fence, even with prose before the fence.
// Anything malformed yields no verdict rather than a guess, and the loop then records the review
// as not done.
std::optional<CriticVerdict> CriticVerdict::from_response(std::string_view reply) {
    if (!text::is_valid_utf8(reply)) return std::nullopt;
    std::string_view trimmed = text::trim(reply);
    std::string_view candidate;
    if (!trimmed.empty() && trimmed.front() == '{') {
        candidate = trimmed;
    } else {
        size_t fence = trimmed.find("```");
        if (fence == std::string_view::npos) return std::nullopt;
        std::string_view rest = trimmed.substr(fence + 3);
        // Drops the language tag after the opening fence, which would otherwise stand before the
        // JSON.
        if (rest.starts_with("json")) rest.remove_prefix(4);
        // Searches from the end so that a fence quoted inside a JSON string, such as SQL in
        // repair_hint, does not cut the object short. If no closing fence is found, the whole rest
        // is tried.
        size_t close = rest.rfind("```");
        candidate = text::trim(close == std::string_view::npos ? rest : rest.substr(0, close));
    }
    Json value = parse_json_or_discarded(candidate, kModelAnswerLimits);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    // The verdict is the only required key. A missing reasons list is accepted, but one that is
    // null or holds a non-string makes the whole reply unreadable; a null repair_hint is treated
    // as missing.
    auto verdict = value.find("verdict");
    if (verdict == value.end() || !verdict->is_string()) return std::nullopt;
    CriticVerdict out;
    out.verdict = verdict->get<std::string>();
    if (auto reasons = value.find("reasons"); reasons != value.end()) {
        if (!reasons->is_array()) return std::nullopt;
        for (const Json& reason : *reasons) {
            if (!reason.is_string()) return std::nullopt;
            out.reasons.push_back(reason.get<std::string>());
        }
    }
    if (auto hint = value.find("repair_hint"); hint != value.end() && !hint->is_null()) {
        if (!hint->is_string()) return std::nullopt;
        out.repair_hint = hint->get<std::string>();
    }
    return out;
}

// Case does not matter, so "OK" passes. Every other word, including one the prompt never offered,
// counts as a request to revise.
bool CriticVerdict::is_pass() const {
    const std::string lowered = sql::lower_unicode(verdict);
    return lowered == "pass" || lowered == "ok" || lowered == "approve";
}

std::string_view reasoning_status_name(ReasoningStatus status) {
    // Indexed by the enumerator's value, so the order must follow ReasoningStatus.
    static constexpr std::array<std::string_view, 6> names = {"success", "validator_rejected", "critic_rejected",
                                                              "dry_run_rejected", "exhausted", "terminal"};
    return names[static_cast<size_t>(status)];
}

Json ReasoningOutcome::to_json() const {
    Json out = Json::object();
    out["trace_id"] = trace_id;
    out["status"] = std::string(reasoning_status_name(status));
    out["final_sql"] = or_null(final_sql);
    out["final_response"] = or_null(final_response);
    out["iterations"] = iterations;
    out["last_error"] = or_null(last_error);
    out["last_repair_class"] = or_null(last_repair_class);
    return out;
}

std::string new_id() { return uuid_v4_simple(); }

// Throws if the trace cannot be started, since that write is not caught as the later ones are. An
// attempt that fails at some stage normally moves on to the next; only success, a terminal refusal
// or the last attempt ends the run.
ReasoningOutcome run_reasoning_loop(const ReasoningRequest& request, const GeneratorFn& generator,
                                    const DryRunFn& dry_run, const CriticFn& critic) {
    LoopRun run(request, new_id());
    // Keeps the attempts between 1 and 5: a request for 0 still gets one, and a request for 9 gets
    // five.
    const size_t limit = std::clamp<size_t>(request.max_iterations, 1, 5);
    if (request.knowledge_base)
        memory::start_reasoning_trace(*request.knowledge_base, run.trace_id(), request.request_id, request.question,
                                      request.schema_signature);

    for (run.attempt = 1; run.attempt <= limit; ++run.attempt) {
        LlmOutcome reply = generator(request.schema_json, run.repairs);
        if (!reply.ok()) {
            run.record({.phase = "generate_error", .validator_code = "generate_failed", .validator_hint = reply.error,
                        .repair_class = std::string(repair_class_name(RepairClass::Unclassified))});
            // A failed model call uses up an attempt but adds no directive, as there is no SQL to
            // correct.
            run.fail(RepairClass::Unclassified, reply.error, std::nullopt);
            continue;
        }
        const std::string& response = *reply.answer;
        const std::vector<std::string> blocks = extract_sql_blocks(response);
        // Only the first block becomes the candidate and the final SQL. The hard validation below
        // still receives the whole reply.
        const std::string candidate = blocks.empty() ? std::string() : blocks.front();

        auto hard = validate_generated_sql_hard(response, request.schema_json, request.target);
        const std::string* hard_error = std::get_if<std::string>(&hard);
        // With no block there is nothing to plan, so the result is made by hand with the code that
        // leads to the empty_sql directive.
        SqlGuardrailResult plan = candidate.empty()
                                      ? SqlGuardrailResult{false, "empty_sql", "Response contained no fenced sql block.", true}
                                      : validate_sql_plan_inner(candidate, request.schema_json, request.target);
        // Both checks must pass; either one alone sends the attempt to repair.
        if (!plan.valid || hard_error) {
            const RepairClass repair = repair_class_from_error_code(plan.error_code);
            std::string directive = repair_directive(repair, plan.user_hint);
            std::optional<std::string> hint = plan.user_hint;
            // The plan's hint is preferred, and the hard check's message fills in only when there
            // is none.
            if (!hint && hard_error) hint = *hard_error;
            run.record({.phase = "validator_failed", .sql = candidate, .validator_code = plan.error_code,
                        .validator_hint = hint, .repair_class = std::string(repair_class_name(repair)),
                        .repair_prompt = directive});
            // These two classes end the run at once, whatever attempts remain. The directive is
            // kept in the trace row but not sent, and the outcome holds the raw reply without
            // final SQL.
            if (repair == RepairClass::UnsafeWriteQuery || repair == RepairClass::QueryTooLarge) {
                run.fail(repair, hint, std::nullopt);
                return run.finish(ReasoningStatus::Terminal, std::nullopt, response);
            }
            // The directive is moved only now, after the trace row has taken its copy.
            run.fail(repair, hint, std::move(directive));
            continue;
        }

        if (dry_run) {
            // A returned text is the engine's objection and becomes the hint; an empty result lets
            // the candidate go on.
            if (auto rejection = dry_run(candidate, request.schema_json)) {
                std::string directive = repair_directive(RepairClass::DryRunFailure, rejection);
                run.record({.phase = "dry_run_failed", .sql = candidate, .validator_code = "dry_run_failure",
                            .validator_hint = rejection,
                            .repair_class = std::string(repair_class_name(RepairClass::DryRunFailure)),
                            .repair_prompt = directive});
                run.fail(RepairClass::DryRunFailure, rejection, std::move(directive));
                continue;
            }
        }

        // The success row says "pass" only for a verdict that was read and passed. A reviewer that
        // failed or answered unreadably never blocks an answer, but its review is recorded as not done.
        std::optional<std::string> review_verdict;
        std::optional<std::string> review_note;
        // Needs both the flag and a function. If either is missing, the verdict and note stay
        // empty, which differs from "not_checked".
        if (request.enable_critic && critic) {
            CriticAnswer answer = critic(request.question, request.schema_json, candidate);
            if (answer.error) {
                // This attempt gets two rows, since the success row is written as well. An
                // unreadable reply gets no error row, only the note in the success row.
                run.record({.phase = "critic_error", .sql = candidate, .critic_verdict = "error",
                            .critic_reasons = answer.error});
                review_verdict = "not_checked";
                review_note = "The reviewer failed; the SQL was accepted without review.";
            } else if (!answer.verdict) {
                review_verdict = "not_checked";
                review_note = "The reviewer's reply could not be read; the SQL was accepted without review.";
            } else if (answer.verdict->is_pass()) {
                review_verdict = "pass";
            } else {
                std::string reasons;
                // Joins the reasons with a semicolon between them, so two reasons a and b become
                // "a; b".
                for (size_t i = 0; i < answer.verdict->reasons.size(); ++i)
                    reasons += (i ? "; " : "") + answer.verdict->reasons[i];
                std::string directive = repair_directive(RepairClass::CriticRevise, reasons);
                run.record({.phase = "critic_rejected", .sql = candidate, .critic_verdict = answer.verdict->verdict,
                            .critic_reasons = reasons,
                            .repair_class = std::string(repair_class_name(RepairClass::CriticRevise)),
                            .repair_prompt = directive});
                run.fail(RepairClass::CriticRevise, reasons, std::move(directive));
                // A rejection on the last attempt ends the loop, so the run then finishes as
                // exhausted.
                continue;
            }
        }

        run.record({.phase = "success", .sql = candidate, .critic_verdict = review_verdict, .critic_reasons = review_note});
        return run.finish(ReasoningStatus::Success, candidate, response);
    }
    // The loop leaves attempt one past the limit, for example 4 with a limit of 3, so it is set
    // back before finish reports it.
    run.attempt = static_cast<uint32_t>(limit);
    return run.finish(ReasoningStatus::Exhausted, std::nullopt, std::nullopt);
}

}  // namespace varnoth
