// The data-quality gate of a run: every stored rule (the newest 200) tested against the data of
// the run's first SQL node, one report row per rule.
#pragma once
#include "common/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {
class KnowledgeBase;
class QueryEngine;
struct QueryResult;
}  // namespace varnoth

namespace varnoth::pipeline {

// A rule whose test the engine, or the read-only check before it, refused. Rules are not scoped,
// so a rule on another pipeline's column is refused here; it gets no report row and blocks nothing.
struct RefusedDqRule {
    std::string rule_id;
    std::string error;
};

struct DqEvaluation {
    std::vector<RefusedDqRule> refused;  // in rule order
    // Rules that failed with severity block, in rule order: each blocks the run even when the
    // store then refused its report.
    std::vector<std::string> blocking;
    // What ended the evaluation before the last rule (the knowledge base); the rules before it
    // keep their new rows.
    std::optional<std::string> error;
};

// Replaces the run's report rows, one per rule that was tested. A report past the store's limit
// is stored with its samples, then its name, severity and check results cut (marked as cut), so
// its counts, outcome and block_enforced always are. Throws, before anything is written, when the
// spec does not read or has no data SQL.
DqEvaluation evaluate_dq_rules_for_run(const KnowledgeBase& kb, const std::string& run_id,
                                       const std::string& spec_json, const QueryEngine& engine);

// The text of a report's details within the store's limit, so its rule's outcome is always
// stored: sample values are left out from the last (each check marked omitted_for_size), then
// the rule's name and severity are cut to their first KiB and its check results left out from
// the last, marked under "cut_for_size".
std::string fitted_dq_report_text(Json& details);

// Runs one statement that may only read: on PostgreSQL inside a READ ONLY transaction, elsewhere
// after the parser has found exactly one query. Rule texts come from other machines and from the
// agent, so a test query never writes.
QueryResult run_read_only_query(const QueryEngine& engine, std::string_view sql);

}  // namespace varnoth::pipeline
