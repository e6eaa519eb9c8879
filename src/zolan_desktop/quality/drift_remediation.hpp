// The remediation guide for a list of schema drifts: a prompt built from the drifts, answered by
// the configured model. The guide comes back as the model wrote it; the page renders it sanitised.
#pragma once
#include "quality/schema_drift.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace varnoth {
class KnowledgeBase;
class LlmState;
struct LlmConfig;
struct AppState;
}  // namespace varnoth

namespace varnoth::quality {

inline constexpr const char* kNoDriftText = "No drifts detected \u2014 schema is consistent with the last snapshot.";
extern const char* const kRemediationSystemPrompt;

// A JSON array of drift objects as detect_schema_drift writes them. Throws RecordJsonError.
std::vector<ColumnDrift> read_drifts(std::string_view drifts_json);

// The user message for the model.
std::string remediation_prompt(const std::string& profile_key, const std::vector<ColumnDrift>& drifts);

// The model's reply text; throws Error with the LLM layer's message. `kb` may be null.
std::string suggest_schema_remediation(LlmState& llm, const LlmConfig& config, const std::string& profile_key,
                                       const std::vector<ColumnDrift>& drifts, const KnowledgeBase* kb);

// The command: reads the drifts, answers the no-drift text for none (no model call), otherwise
// copies the knowledge-base handle and the settings and asks the model with neither lock held.
std::string suggest_drift_remediation(const AppState& app, LlmState& llm, const std::string& profile_key,
                                      const std::string& drifts_json);

}  // namespace varnoth::quality
