/*
 * Turns a question, its schema JSON and the workspace's knowledge into the text blocks of the SQL
 * generator's system prompt. One group of functions classifies the input: the requested mode, and
 * whether the question or the schema is about time or several charts. Another renders headed
 * blocks, giving an empty result when there is nothing to show. The caller puts the finished
 * pieces into SqlPromptParts, and sql_system_prompt joins them in a fixed order. No state is kept
 * between calls.
 */
#include "nl2sql/analysis_mode.hpp"

#include "common/json.hpp"
#include "common/json_describe.hpp"
#include "common/json_member.hpp"
#include "common/text_find.hpp"
#include "common/unicode_text.hpp"
#include "memory/rows/documents_rows.hpp"
#include "memory/rows/semantic_layer_rows.hpp"
#include "nl2sql/prompt_texts.hpp"
#include "nl2sql/sql_blocks.hpp"
#include "sql/text_case.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth {

// Unknown text falls back to Auto instead of failing, so a mistyped mode only loses its contract
// block. " ML Analytics " is trimmed and lower-cased to "ml analytics" and gives MlAnalytics.
AnalysisMode parse_analysis_mode(const std::optional<std::string>& text) {
    if (!text) return AnalysisMode::Auto;
    const std::string mode = sql::lower_unicode(trim_white(*text));
    if (mode == "basic_sql" || mode == "basic sql") return AnalysisMode::BasicSql;
    if (mode == "advanced_sql" || mode == "advanced sql") return AnalysisMode::AdvancedSql;
    if (mode == "ml_analytics" || mode == "ml analytics") return AnalysisMode::MlAnalytics;
    return AnalysisMode::Auto;
}

// "Year-over-year,  Q3!" becomes "year over year q3". Bytes outside ASCII are separators too, so
// an accented letter inside a word splits it in two.
std::string normalize_query_text(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (char c : text) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) {
            // A separator is only remembered here and written when the next letter or digit
            // arrives. That collapses runs to one space, and neither end of the result can carry
            // one: leading separators find out empty, trailing ones are never followed by a word.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

bool is_temporal_request(std::string_view question, std::string_view /*schema_json*/) {
    // Phrases must be in the form normalize_query_text produces, lower case with single spaces. A
    // phrase with a hyphen could never match, while a question saying "year-over-year" does match
    // the entry here.
    static const char* const phrases[] = {"time series", "timeseries", "over time", "trend", "forecast",
                                          "by month", "by week", "by day", "rolling", "moving average",
                                          "seasonal", "year over year", "month over month", "week over week"};
    // The search is for substrings, not whole words, so "trends" and "forecasting" count as well.
    const std::string normalized = normalize_query_text(question);
    for (const char* phrase : phrases)
        if (normalized.find(phrase) != std::string::npos) return true;
    return false;
}

}  // namespace varnoth

// ---- prompt assembly

namespace varnoth {

namespace {

// Valid JSON that is not an object, such as "[]" or "3", is treated like unparsable text, so
// callers have one failure to handle.
std::optional<Json> parse_object(std::string_view text) {
    Json value = parse_json_or_discarded(text);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

using text::contains_any;

}  // namespace

std::string_view analysis_mode_name(AnalysisMode mode) {
    switch (mode) {
        case AnalysisMode::BasicSql: return "BasicSql";
        case AnalysisMode::AdvancedSql: return "AdvancedSql";
        case AnalysisMode::MlAnalytics: return "MlAnalytics";
        // Auto leaves the switch and shares the return below. With no default label, compilers can
        // warn when a new mode has no case.
        case AnalysisMode::Auto: break;
    }
    return "Auto";
}

// Each contract begins and ends with a line break, so it stands on its own lines in the prompt,
// and Auto adds nothing at all.
std::string analysis_mode_prompt_block(AnalysisMode mode, bool temporal_request) {
    switch (mode) {
        case AnalysisMode::Auto: return "";
        case AnalysisMode::BasicSql:
            return "\nMode contract: BASIC SQL mode. Prefer simple readable SQL and avoid unnecessary advanced "
                   "constructs.\n";
        case AnalysisMode::AdvancedSql:
            return "\nMode contract: ADVANCED SQL mode. Use at least one advanced analytics construct (CTE, window "
                   "function, rank, or subquery) where appropriate.\n";
        case AnalysisMode::MlAnalytics:
            // Temporal intent asks for window features and a time series shape; without it the
            // more general ML contract below applies.
            if (temporal_request)
                return "\nMode contract: ML ANALYTICS mode with temporal intent. SQL must include feature engineering "
                       "using window logic (for example LAG/LEAD or rolling windows) and return a model-ready time "
                       "series shape.\n";
            return "\nMode contract: ML ANALYTICS mode. SQL must include advanced analytical structure suitable for "
                   "downstream ML/statistical workflows.\n";
    }
    return "";
}

// Pieces are compared byte for byte, with case and punctuation kept: in "show sales, please" the
// word "show" is found but "sales" is not, because its piece is "sales,".
bool contains_word(std::string_view text, std::string_view word) {
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        // Remembers where this character starts, since decode moves i past it. The piece ends at
        // this position and the next one begins at i, which matters for white space of more than
        // one byte.
        const size_t at = i;
        auto cp = text::detail::decode(text, i);
        if (!cp) {
            // Without this step the loop would stay on the same invalid byte.
            ++i;  // an invalid byte belongs to the piece
            continue;
        }
        if (!text::detail::is_white_space(*cp)) continue;
        // The first test skips the empty pieces between neighbouring spaces, so an empty word
        // never matches.
        if (at > start && text.substr(start, at - start) == word) return true;
        start = i;
    }
    // The last piece has no white space after it to trigger the comparison in the loop.
    return start < text.size() && text.substr(start) == word;
}

// Stops at the first column that fits. A schema that cannot be parsed or has no tables array gives
// false, and malformed tables or columns are skipped so that the rest still count.
bool schema_has_temporal_columns(std::string_view schema_json) {
    auto schema = parse_object(schema_json);
    if (!schema) return false;
    auto tables = schema->find("tables");
    if (tables == schema->end() || !tables->is_array()) return false;
    for (const Json& table : *tables) {
        if (!table.is_object()) continue;
        auto columns = table.find("columns");
        if (columns == table.end() || !columns->is_array()) continue;
        for (const Json& column : *columns) {
            if (!column.is_object()) continue;
            // Names and types are lower-cased and searched for substrings: "OrderDate" fits
            // through "date" even when its type is plain text, and a "TIMESTAMP" type fits
            // whatever the column is called.
            const std::string name = sql::lower_unicode(member_text(column, "name"));
            const std::string type = sql::lower_unicode(member_text(column, "data_type"));
            if (contains_any(name, {"date", "time", "timestamp", "week", "month", "year", "day", "hour"}) ||
                contains_any(type, {"date", "time", "timestamp", "datetime"}))
                return true;
        }
    }
    return false;
}

bool user_wants_full_sql_chart_registry(std::string_view question) {
    const std::string lowered = sql::lower_unicode(question);
    // Any of these phrases is enough by itself.
    if (contains_any(lowered, {"dashboard", "multi-chart", "multiple chart", "several chart", "story dashboard",
                               "full scale dashboard"}))
        return true;
    // A single chart needs a second sign. The spaces around "each" demand a separate word inside
    // the text: "a chart for each region" passes, "a chart of sales" does not.
    return lowered.find("chart") != std::string::npos && contains_any(lowered, {" each ", "widgets"});
}

std::string engine_dialect_note(std::string_view schema_json) {
    auto schema = parse_object(schema_json);
    if (!schema) return "";
    auto kind_it = schema->find("engine_kind");
    if (kind_it == schema->end() || !kind_it->is_string()) return "";
    // Compared exactly as written, without lower-casing, so a kind in different case reaches the
    // last branch.
    const std::string kind = kind_it->get<std::string>();
    const std::string engine(prompt_texts::kEmbeddedEngineName);
    std::string heading;
    std::string body;
    if (kind == "mongodb") {
        heading = "MongoDB";
        body = "Use ONLY Mongo-style SELECT understood by Varnoth: `SELECT * FROM collection_name [WHERE field = "
               "literal] [LIMIT n]` OR `SELECT a, b FROM coll WHERE status = 'active' LIMIT 50`. Collection names must "
               "match `tables[].name` in the schema. No JOINs.";
    } else if (kind == "bigquery") {
        heading = "BigQuery";
        body = "Use BigQuery SQL for the listed tables.";
    } else if (kind == "postgresql" || kind == "redshift") {
        // Both kinds get the same heading and advice.
        heading = "PostgreSQL-compatible";
        body = "Use dialect-appropriate SQL for the listed tables.";
    } else if (kind == "rest_json") {
        heading = "REST JSON snapshot (" + engine + ")";
        body = "Data came from a single HTTP GET at connect time; it does not refresh until the user reconnects. Use " +
               engine + " / ANSI SQL on the registered table name. Nested JSON objects were flattened to string columns.";
    } else if (kind == "local_stub") {
        heading = "local_stub (deterministic fixtures)";
        body = "Use simple SQL against `eval_fixture` for golden tests.";
    } else if (kind == "local_filesystem" || kind == "filesystem_local" || kind == "cloud_storage_engine") {
        heading = engine;
        body = "SQL should be valid " + engine + " / ANSI SQL for the registered tables.";
    } else {
        // An unlisted kind becomes the heading itself: "my_engine" gives "### Active engine:
        // my_engine ###" with general advice, so a new backend works before it has a branch of its
        // own.
        heading = kind;
        body = "Match query text to this backend.";
    }
    return "\n### Active engine: " + heading + " ###\n" + body + "\n";
}

// Entries appear in the order given and none are left out, so the caller controls the length.
std::string glossary_block(const std::vector<memory::KnowledgeEntry>& entries, bool with_intro) {
    if (entries.empty()) return "";
    std::string out = "\n\n### Business Context & Custom Definitions ###\n";
    if (with_intro)
        out += "The user's organization has defined the following terms and metrics. You MUST follow these "
               "definitions exactly when generating SQL:\n";
    for (const auto& entry : entries) out += "- **" + entry.term + "**: " + entry.definition + "\n";
    return out;
}

// The payload goes in as it is, without being parsed, and the heading is written even when it is
// empty. A caller with no model should not call this.
std::string semantic_model_block(std::string_view payload, bool with_intro) {
    std::string out = "\n\n### Agent-discovered semantic model (JSON) ###\n";
    if (with_intro) out += "Use this for join keys, grain, measures and dimensions when relevant:\n";
    out += payload;
    out += "\n";
    return out;
}

std::optional<std::string> semantic_layer_block(const memory::SemanticLayerBundle& bundle) {
    // Separates "no semantic layer" from a block of text, so the caller need not compare strings.
    // From here on at least one list has entries, and each section's heading depends on its own
    // list.
    if (bundle.metrics.empty() && bundle.joins.empty() && bundle.synonyms.empty() && bundle.policy_bindings.empty() &&
        bundle.entities.empty())
        return std::nullopt;
    // Bounds the prompt's size by keeping the first entries of each list, so the incoming order
    // decides what survives: of 50 metrics, the first 32 are written and 18 are dropped without a
    // note.
    auto capped = [](const auto& list, size_t cap) { return std::min(list.size(), cap); };
    std::string out;
    if (!bundle.metrics.empty()) {
        out += "\n### Known metrics (use these exact SQL expressions) ###\n";
        for (size_t i = 0; i < capped(bundle.metrics, 32); ++i) {
            const auto& m = bundle.metrics[i];
            // A metric without a grain or dialect is shown as "row" and "generic", so the line
            // keeps its shape. Trimming removes white space at the ends of the expression; line
            // breaks inside it stay.
            out += "- " + m.name + " [grain=" + m.grain.value_or("row") + ", dialect=" + m.dialect.value_or("generic") +
                   "] :: " + std::string(text::trim(m.expression_sql)) + "\n";
        }
    }
    if (!bundle.joins.empty()) {
        out += "\n### Known joins (prefer these keys) ###\n";
        for (size_t i = 0; i < capped(bundle.joins, 32); ++i) {
            const auto& j = bundle.joins[i];
            out += "- " + j.left_table + "." + j.left_key + " ⇔ " + j.right_table + "." + j.right_key + " (" +
                   j.cardinality + ")\n";
        }
    }
    if (!bundle.synonyms.empty()) {
        out += "\n### Synonyms / Glossary (map user terms to canonical names) ###\n";
        for (size_t i = 0; i < capped(bundle.synonyms, 40); ++i) {
            const auto& s = bundle.synonyms[i];
            // A synonym without a scope is shown as "global".
            out += "- \"" + s.term + "\" → " + s.canonical + " [" + s.scope.value_or("global") + "]\n";
        }
    }
    if (!bundle.policy_bindings.empty()) {
        out += "\n### Policy tags (columns under governance — respect masking/treatment rules) ###\n";
        for (size_t i = 0; i < capped(bundle.policy_bindings, 32); ++i) {
            const auto& p = bundle.policy_bindings[i];
            out += "- " + p.table_name + "." + p.column_name + " [" + p.policy_tag + ", treatment=" + p.treatment +
                   "]\n";
        }
        // Written once after the list, and only when there are tagged columns for the instruction
        // to refer to.
        out += "Always preserve policy-tagged columns as declared; do not strip treatment expressions or bypass "
               "masking when present.\n";
    }
    if (!bundle.entities.empty()) {
        out += "\n### Business entities ###\n";
        for (size_t i = 0; i < capped(bundle.entities, 20); ++i) {
            const auto& e = bundle.entities[i];
            out += "- " + e.name + " → table " + e.table_binding + " [grain=" + e.grain.value_or("row") + "]\n";
        }
    }
    return out;
}

std::string plan_block(const std::optional<std::string>& plan) {
    // A missing plan and an empty one are treated alike, so no heading appears with nothing under
    // it.
    if (!plan || plan->empty()) return "";
    return "\n\n### Query decomposition plan (execute faithfully in your SQL) ###\n" + *plan + "\n";
}

// The order is fixed: opening, schema, dialect, knowledge, plan, mode, conversational text, chart
// rules, closing rules. Empty parts simply vanish, because the optional blocks bring their own
// headings. chart_rules is a view, so the text behind it must live until this call returns.
std::string sql_system_prompt(const SqlPromptParts& parts) {
    std::string out(prompt_texts::kSqlSystemOpening);
    out += parts.schema_text;
    // The schema text need not end with a line break; this keeps whatever follows off its last
    // line.
    out += "\n";
    out += parts.dialect_note;
    out += parts.knowledge_context;
    out += parts.plan_block;
    out += "\n";
    out += parts.mode_block;
    out += prompt_texts::kSqlSystemConversational;
    out += parts.chart_rules;
    out += prompt_texts::kSqlSystemClosingRules;
    return out;
}

}  // namespace varnoth
