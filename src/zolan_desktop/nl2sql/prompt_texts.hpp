// The fixed texts that model prompts of SQL generation, review, planning and conversational
// answers are built from. Kept in one place so their exact bytes can be checked.
#pragma once
#include <string_view>

namespace varnoth::prompt_texts {

// The embedded engine's product name, as the prompts name it.
inline constexpr std::string_view kEmbeddedEngineName = "DuckDB";

// Chart rules of the SQL generator: the whole registry when the question asks for a dashboard,
// else the compact list.
extern const std::string_view kFullChartRules;
extern const std::string_view kCompactChartRules;

// SQL generator system prompt: opening, the line after the mode contract, the closing rules.
extern const std::string_view kSqlSystemOpening;
extern const std::string_view kSqlSystemConversational;
extern const std::string_view kSqlSystemClosingRules;

// The reasoned generator's system prompt around its five slots.
extern const std::string_view kReasonedSystemHead;
extern const std::string_view kReasonedSystemTail;

// The SQL reviewer's system prompt.
extern const std::string_view kReviewerPrompt;

// Planner prompt around the engine note.
extern const std::string_view kPlannerHead;
extern const std::string_view kPlannerTail;

// Query-writer prompt of decomposed execution: the lines before and after the engine note.
extern const std::string_view kQueryWriterHead;
extern const std::string_view kQueryWriterTail;

// Prose answers about the schema.
extern const std::string_view kConversationalPrompt;

// The reply when only the deterministic fallback query passed.
extern const std::string_view kFallbackReplyHead;
extern const std::string_view kFallbackReplyTail;

}  // namespace varnoth::prompt_texts
