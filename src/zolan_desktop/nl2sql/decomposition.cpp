/*
 * Turns an analytical goal into a plan of steps and, on request, runs a query for each step. Both
 * entry points go through plan_goal, which tries the knowledge base's plan cache, then the model,
 * and returns the plan with the context that the step prompts reuse. Cached texts and model
 * replies pass through the same two parsers, which read the fields and then normalise them.
 * execute_decomposed_analysis walks the steps and puts each failed attempt's message into the next
 * prompt. A planning failure throws, whereas a step that uses up its attempts is recorded as
 * failed and the walk goes on.
 */
#include "nl2sql/decomposition.hpp"

#include "app/app_state.hpp"
#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "llm/llm_chat.hpp"
#include "llm/llm_state.hpp"
#include "llm/provider_exchange.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/nl2sql_store.hpp"
#include "memory/workspace_docs_store.hpp"
#include "nl2sql/analysis_mode.hpp"
#include "nl2sql/generation_context.hpp"
#include "nl2sql/prompt_texts.hpp"
#include "nl2sql/schema_signature.hpp"
#include "nl2sql/sql_blocks.hpp"
#include "nl2sql/sql_validation.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/record_reading.hpp"
#include "sessions/bound_engine.hpp"
#include "sessions/guardrails.hpp"
#include "sql/text_case.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <limits>

namespace varnoth {

namespace {

using record_reading::invalid_type;
using record_reading::read_string;

// With `required` set the result is never null, because absence throws, so read_step can
// dereference it directly. read_plan passes false and has to test for null. A key whose value is
// JSON null counts as present.
const Json* member(const Json& object, const char* key, bool required) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (required) throw InvalidInput(std::string("missing field `") + key + "`");
        return nullptr;
    }
    return &*it;
}

// All four fields are required and are read in this order, so the first missing or mistyped one
// decides the message. Extra keys are ignored.
DecompositionStep read_step(const Json& value) {
    if (!value.is_object()) invalid_type(value, "struct DecompositionStep");
    DecompositionStep step;
    const Json& id = *member(value, "id", true);
    if (!id.is_number_integer()) invalid_type(id, "u32");
    // A negative integer is not held as unsigned, and the upper bound keeps the cast below from
    // wrapping: 4294967295 passes, while 4294967296 and -1 throw.
    if (!id.is_number_unsigned() || id.get<uint64_t>() > std::numeric_limits<uint32_t>::max())
        throw InvalidInput("invalid value: integer `" + id.dump() + "`, expected u32");
    step.id = static_cast<uint32_t>(id.get<uint64_t>());
    step.title = read_string(*member(value, "title", true));
    step.intent = read_string(*member(value, "intent", true));
    step.query_hint = read_string(*member(value, "query_hint", true));
    return step;
}

// Each field may be absent and then keeps its empty default, so `{}` reads as a plan without
// steps, which normalized then refuses. A field of the wrong type or a single bad list item fails
// the whole plan.
DecompositionPlan read_plan(const Json& value) {
    if (!value.is_object()) invalid_type(value, "struct DecompositionPlan");
    DecompositionPlan plan;
    if (const Json* list = member(value, "assumptions", false)) {
        if (!list->is_array()) invalid_type(*list, "a sequence");
        for (const Json& item : *list) plan.assumptions.push_back(read_string(item));
    }
    if (const Json* list = member(value, "steps", false)) {
        if (!list->is_array()) invalid_type(*list, "a sequence");
        for (const Json& item : *list) plan.steps.push_back(read_step(item));
    }
    if (const Json* merge = member(value, "merge_strategy", false)) plan.merge_strategy = read_string(*merge);
    return plan;
}

// Fills in what the reply left blank. An id of 0 becomes the step's place in the list, counted
// from 1, so the ids 0, 5, 0 become 1, 5, 3; other ids stay as given.
DecompositionPlan normalized(DecompositionPlan plan) {
    if (plan.steps.empty()) throw InvalidInput("Decomposition plan contains no steps");
    uint32_t position = 1;
    for (auto& step : plan.steps) {
        if (step.id == 0) step.id = position;
        // Has to follow the id repair, because the title is built from the id: a second step with
        // id 0 and a blank title becomes "Step 2".
        if (trim_white_unicode_or_ascii(step.title).empty()) step.title = "Step " + std::to_string(step.id);
        // The hint goes into the step's prompt and its run record, so a blank one borrows the
        // intent. The intent itself is not checked and may be blank.
        if (trim_white_unicode_or_ascii(step.query_hint).empty()) step.query_hint = step.intent;
        ++position;
    }
    return plan;
}

// The reader's message behind the parser's own prefix.
DecompositionPlan read_or_wrap(const Json& value, const char* prefix) {
    try {
        return read_plan(value);
    } catch (const std::exception& error) {
        // A step without an id, read by the lenient parser, gives "Invalid decomposition plan
        // JSON: missing field `id`".
        throw InvalidInput(std::string(prefix) + error.what());
    }
}

// What planning keeps for the steps that follow it.
struct Planning {
    DecompositionPlan plan;
    // Rendered from `plan` after normalisation, not copied from the cached or model text, so the
    // two agree.
    std::string plan_json;
    // Empty when no semantic model was read, otherwise a headed block ready to be placed in a
    // prompt.
    std::string semantic_block;
    std::string dialect_note;
    // One snapshot serves the planner call and the step calls, so a settings change midway does
    // not mix configurations within an analysis.
    LlmConfig config;
    std::shared_ptr<KnowledgeBase> kb;
};

// The semantic block and the dialect note are filled before the cache is tried, since a cached
// plan still needs them for its step prompts. Failed knowledge base reads and writes are logged
// and passed over; a failed model call or an unreadable second reply throws.
Planning plan_goal(const AppState& app, LlmState& llm, const std::string& goal, const std::string& schema_json,
                   const std::string& operation) {
    Planning out;
    const std::string signature = schema_signature(schema_json);
    out.kb = copy_knowledge_base(app);
    std::optional<std::string> payload;
    if (out.kb) {
        try {
            payload = memory::get_semantic_model_for_signature(*out.kb, signature);
        } catch (const std::exception& error) {
            log::warn("nl2sql", std::string("semantic model left out of planning: ") + error.what());
        }
    }
    if (payload) out.semantic_block = "\nSemantic model JSON:\n" + *payload + "\n";
    // The digest ties a cached plan to the semantic model it was made with, so a changed model
    // leads to a new key and a new plan. A fixed marker takes its place when there is no model,
    // and trimming keeps outer white space from changing the key.
    const std::string digest = crypto::sha256_hex(payload ? std::string(trim_white_unicode_or_ascii(*payload)) : std::string("__none__"));
    const std::string goal_hash = decomposition_cache_goal_signature(goal, digest);
    out.dialect_note = engine_dialect_note(schema_json);

    if (out.kb) {
        std::optional<std::string> cached;
        try {
            cached = memory::get_cached_decomposition_plan(*out.kb, goal_hash, signature);
        } catch (const std::exception& error) {
            log::warn("nl2sql", std::string("plan cache not read: ") + error.what());
        }
        if (cached) {
            // The strict parser goes first and the lenient one second. A text that either accepts
            // is returned without a model call.
            for (auto parse : {parse_decomposition_plan_strict, parse_decomposition_plan}) {
                try {
                    out.plan = parse(*cached);
                    out.plan_json = out.plan.to_plan_json();
                    out.config = llm.config().get();
                    return out;
                } catch (const std::exception&) {
                    // a cached text neither parser reads is a miss
                }
            }
        }
    }

    out.config = llm.config().get();
    LlmChatRequest request;
    request.operation = operation;
    request.system_prompt =
        std::string(prompt_texts::kPlannerHead) + out.dialect_note + std::string(prompt_texts::kPlannerTail);
    request.messages = {{"user", "User goal:\n" + goal + "\n\nSchema JSON:\n" + schema_json + "\n" + out.semantic_block}};
    request.max_tokens = 4096;
    request.json_mode = true;
    std::optional<DecompositionPlan> plan;
    std::string last_error;
    // At most two model calls. The first reply must satisfy the strict parser or another is
    // requested; only the second may fall back on the lenient one. If that fails too, `plan` stays
    // empty and both messages are thrown together below.
    for (uint32_t attempt = 0; attempt < 2 && !plan; ++attempt) {
        request.attempt = attempt;
        LlmOutcome outcome = run_llm_chat(llm, out.config, out.kb.get(), request);
        // A failed call ends planning at once; the second attempt is only for replies that do not
        // parse.
        if (!outcome.ok()) throw Error(outcome.error);
        try {
            plan = parse_decomposition_plan_strict(*outcome.answer);
        } catch (const std::exception& strict) {
            last_error = strict.what();
            if (attempt == 0) continue;
            try {
                plan = parse_decomposition_plan(*outcome.answer);
            } catch (const std::exception& lenient) {
                last_error = last_error + "; fallback parse failed: " + lenient.what();
            }
        }
    }
    if (!plan) throw Error(last_error);
    out.plan = std::move(*plan);
    out.plan_json = out.plan.to_plan_json();
    if (out.kb) {
        try {
            // Uses the same goal hash and schema signature as the lookup above, so the next equal
            // request finds it. A failed write costs no more than another model call later.
            memory::upsert_decomposition_plan_cache(*out.kb, goal_hash, signature, out.plan_json);
        } catch (const std::exception& error) {
            log::warn("nl2sql", std::string("plan not cached: ") + error.what());
        }
    }
    return out;
}

// The step query's whole row count, fetched as one number so no result rows are held. The
// MongoDB subset has no subqueries: there the capped result is counted.
std::string count_query(std::string_view sql) {
    // A semicolon inside the subquery's parentheses would be a syntax error, so trailing
    // semicolons and white space are removed in any mix: "SELECT 1 ; ;" becomes "SELECT 1". The
    // cast is needed because std::isspace is undefined for negative char values.
    while (!sql.empty() && (sql.back() == ';' || std::isspace(static_cast<unsigned char>(sql.back()))))
        sql.remove_suffix(1);
    // The line feed before the closing parenthesis keeps a `--` comment at the end of the step's
    // SQL from swallowing it.
    return "SELECT count(*) FROM (\n" + std::string(sql) + "\n) AS step_rows";
}

// Takes the count as an integer or as decimal text, so 42 and "42" both give 42. An empty result,
// a negative number or text that does not start with a digit gives 0.
uint64_t count_value(const QueryResult& result) {
    if (result.rows.empty() || result.rows[0].empty()) return 0;
    const Json& value = result.rows[0][0];
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) return static_cast<uint64_t>(std::max<int64_t>(0, value.get<int64_t>()));
    uint64_t parsed = 0;
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        std::from_chars(text.data(), text.data() + text.size(), parsed);
    }
    return parsed;
}

struct StepRunResult {
    // Empty marks a failed run, with the reason in `error`; a count of 0 is a success.
    std::optional<uint64_t> row_count;
    std::string error;
};

StepRunResult run_step_query(const EngineRef& engine, const std::string& sql) {
    const bool mongo = engine->engine_kind() == "mongodb";
    GuardedOutcome outcome = run_read_only_query_on_engine(engine, mongo ? sql : count_query(sql));
    if (!outcome.ok()) return {std::nullopt, outcome.error->message};
    const QueryResult& result = outcome.capped->result;
    // On MongoDB the step's own SQL was run, so the count comes from the result's metadata.
    // Elsewhere it is the single cell that count_query asked for.
    return {mongo ? result.row_count : count_value(result), {}};
}

}  // namespace

Json DecompositionPlan::to_json() const {
    Json steps_json = Json::array();
    for (const auto& step : steps)
        steps_json.push_back(Json{{"id", step.id}, {"title", step.title}, {"intent", step.intent},
                                  {"query_hint", step.query_hint}});
    Json out = Json::object();
    out["assumptions"] = assumptions;
    out["steps"] = std::move(steps_json);
    out["merge_strategy"] = merge_strategy;
    return out;
}

std::string DecompositionPlan::to_plan_json() const { return to_json().dump(2); }

DecompositionPlan parse_decomposition_plan_strict(std::string_view reply) {
    const std::string_view trimmed = trim_white_unicode_or_ascii(reply);
    if (trimmed.empty()) throw InvalidInput("LLM response was empty");
    // Refuses code fences and surrounding prose before any parsing: "Here is the plan: {...}"
    // fails here, and plan_goal then asks again or turns to the lenient parser.
    if (trimmed.front() != '{' || trimmed.back() != '}')
        throw InvalidInput("LLM response must be a single top-level JSON object");
    Json value;
    try {
        value = parse_json_text(trimmed, kModelAnswerLimits);
    } catch (const JsonSyntaxError& e) {
        // Past the value bound too: its reason is the reader's, never an empty description.
        throw InvalidInput(std::string("LLM strict JSON parse failed: ") + e.what());
    }
    // normalized runs outside read_or_wrap, so its message about a plan without steps carries no
    // prefix.
    return normalized(read_or_wrap(value, "Invalid strict decomposition plan JSON: "));
}

DecompositionPlan parse_decomposition_plan(std::string_view reply) {
    Json value = parse_llm_json_object(reply);
    return normalized(read_or_wrap(value, "Invalid decomposition plan JSON: "));
}

// Goals that differ only in letter case or outer white space share a cached plan; a difference in
// inner spacing gives another key.
std::string decomposition_cache_goal_signature(std::string_view goal, std::string_view semantic_digest) {
    return crypto::sha256_hex(sql::lower_unicode(trim_white_unicode_or_ascii(goal)) + "::" + std::string(semantic_digest));
}

std::string decompose_analysis(const AppState& app, LlmState& llm, const std::string& goal,
                               const std::string& schema_json) {
    return plan_goal(app, llm, goal, schema_json, "decompose_analysis").plan_json;
}

Json DecompositionStepRun::to_json() const {
    Json out = Json::object();
    out["id"] = id;
    out["title"] = title;
    out["status"] = status;
    out["retries"] = retries;
    out["query_hint"] = query_hint;
    out["query"] = or_null(query);
    out["row_count"] = or_null(row_count);
    out["error"] = or_null(error);
    return out;
}

Json DecompositionExecution::to_json() const {
    Json runs = Json::array();
    for (const auto& step : steps) runs.push_back(step.to_json());
    Json out = Json::object();
    out["plan"] = plan.to_json();
    out["plan_json"] = plan_json;
    out["steps"] = std::move(runs);
    return out;
}

DecompositionExecution execute_decomposed_analysis(const AppState& app, LlmState& llm, const std::string& goal,
                                                   const std::string& schema_json, const BoundEngine& bound) {
    // Every step's query needs an engine: without one, planning and writing the steps would spend
    // model calls only to be thrown away.
    if (!bound.engine()) throw Error("No engine configured");
    Planning planning = plan_goal(app, llm, goal, schema_json, "execute_decomposition_plan");
    // The plan is copied, not moved, because the loop below still walks planning.plan.
    DecompositionExecution execution{planning.plan, planning.plan_json, {}};
    execution.steps.reserve(planning.plan.steps.size());
    const std::string system_prompt = std::string(prompt_texts::kQueryWriterHead) + planning.dialect_note +
                                      std::string(prompt_texts::kQueryWriterTail);

    for (const DecompositionStep& step : planning.plan.steps) {
        // Starts as "failed" with no query, count or error. Only the success path changes the
        // status, so running out of attempts needs no handling of its own.
        DecompositionStepRun run{step.id, step.title, "failed", 0, step.query_hint, {}, {}, {}};
        // Declared inside the step loop, so one step's feedback does not reach the next step's
        // prompt.
        std::optional<std::string> feedback;
        for (uint32_t attempt = 0; attempt < 3; ++attempt) {
            // Ends as the index of the last attempt made: 0 when the first one succeeds, 2 after
            // three failures.
            run.retries = attempt;
            LlmChatRequest request;
            request.operation = "execute_decomposition_step";
            request.system_prompt = system_prompt;
            std::string ask = "Goal:\n" + goal + "\n\nSchema:\n" + schema_json + "\n" + planning.semantic_block +
                              "\nStep " + std::to_string(step.id) + " - " + step.title + "\nIntent: " + step.intent +
                              "\nQuery hint: " + step.query_hint;
            if (feedback)
                ask += "\n\nPrevious attempt failed with this validator feedback:\n" + *feedback +
                       "\nReturn corrected SQL only in one fenced sql block.";
            request.messages = {{"user", std::move(ask)}};
            request.max_tokens = 4096;
            request.attempt = attempt;
            LlmOutcome outcome = run_llm_chat(llm, planning.config, planning.kb.get(), request);
            if (!outcome.ok()) {
                // Unlike in plan_goal, a failed model call uses up one attempt and does not end
                // the analysis.
                feedback = "LLM call failed: " + outcome.error + ". Return valid read-only SQL for this step.";
                run.error = feedback;
                continue;
            }
            const std::vector<std::string> blocks = extract_sql_blocks(*outcome.answer);
            if (blocks.empty()) {
                feedback = "No SQL block returned. Return exactly one ```sql ...``` block and no prose.";
                run.error = feedback;
                continue;
            }
            // Only the first block counts; further blocks in the reply are ignored.
            const std::string& sql = blocks.front();
            // The engine that runs the step decides how its SQL is checked. Steps are written for
            // the engine the analysis began on: once another is installed none runs.
            const EngineRef engine = bound.engine();
            // Validation and the run below use the same engine handle, so the SQL is checked for
            // the engine that executes it.
            SqlGuardrailResult verdict = validate_sql_plan_inner(sql, schema_json, sql_target_of(engine));
            if (!verdict.valid) {
                feedback = verdict.user_hint.value_or("SQL guardrail validation failed");
                run.error = feedback;
                continue;
            }
            // Set once the SQL has passed validation and kept if the run then fails, so the record
            // shows what was tried. SQL that validation rejects is not stored here.
            run.query = sql;
            if (!engine) throw Error("No engine configured");
            StepRunResult result = run_step_query(engine, sql);
            if (!result.row_count) {
                feedback = "Execution failed: " + result.error +
                           ". Keep intent the same, but fix table/column names and SQL syntax for this schema.";
                run.error = feedback;
                continue;
            }
            run.status = "ok";
            run.row_count = result.row_count;
            // Clears the message of an earlier attempt, which would otherwise stand beside the
            // "ok" status.
            run.error.reset();
            break;
        }
        // Failed steps are recorded too, so the runs match the plan's steps one for one and in
        // order.
        execution.steps.push_back(std::move(run));
    }
    return execution;
}

}  // namespace varnoth
