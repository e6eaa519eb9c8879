// The analysis mode of a question, the question tests, and the blocks the SQL generator's system
// prompt is assembled from. Pure functions: bad input gives the neutral result, never an error.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

namespace memory {
struct KnowledgeEntry;
struct SemanticLayerBundle;
}  // namespace memory

enum class AnalysisMode { Auto, BasicSql, AdvancedSql, MlAnalytics };

// "basic_sql"/"basic sql", "advanced_sql"/"advanced sql", "ml_analytics"/"ml analytics" (trimmed,
// any case); anything else, or nothing, is Auto.
AnalysisMode parse_analysis_mode(const std::optional<std::string>& text);

// ASCII letters lower-cased, digits kept, everything else a separator; words joined by one space.
std::string normalize_query_text(std::string_view text);

// True when the normalised question asks about change over time ("over time", "trend", "by month"...).
// The schema does not change the answer.
bool is_temporal_request(std::string_view question, std::string_view schema_json);

// "Auto", "BasicSql", "AdvancedSql", "MlAnalytics" (the generation log line shows them).
std::string_view analysis_mode_name(AnalysisMode mode);

// The mode contract for the prompt; empty for Auto. The temporal flag matters for MlAnalytics only.
std::string analysis_mode_prompt_block(AnalysisMode mode, bool temporal_request);

// Whether one white-space separated piece of `text` equals `word` exactly.
bool contains_word(std::string_view text, std::string_view word);

// Whether a column's name or data type looks like a date or time.
bool schema_has_temporal_columns(std::string_view schema_json);

// Whether the question asks for a dashboard or several charts (then the prompt carries every chart id).
bool user_wants_full_sql_chart_registry(std::string_view question);

// "\n### Active engine: {name} ###\n{advice}\n" for the schema's engine_kind; empty without one.
std::string engine_dialect_note(std::string_view schema_json);

// The glossary terms; empty for no entries. `with_intro` adds the sentence telling the model to
// follow them exactly.
std::string glossary_block(const std::vector<memory::KnowledgeEntry>& entries, bool with_intro = true);
std::string semantic_model_block(std::string_view payload, bool with_intro = true);
// Metrics, joins, synonyms, policy tags and entities, each capped; nothing when all are empty.
std::optional<std::string> semantic_layer_block(const memory::SemanticLayerBundle& bundle);
// The decomposition plan to follow; empty when there is none.
std::string plan_block(const std::optional<std::string>& plan);

struct SqlPromptParts {
    std::string schema_text;
    std::string dialect_note;
    std::string knowledge_context;
    std::string plan_block;
    std::string mode_block;
    std::string_view chart_rules;
};

// The SQL generator's system prompt.
std::string sql_system_prompt(const SqlPromptParts& parts);

}  // namespace varnoth
