// The data-quality gate of a run: every stored rule (the newest 200) tested against the data of
// the run's first SQL node, one report row per rule.
#pragma once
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

// Replaces the run's report rows and returns the refused rules, in rule order. Ends with the
// first error of the spec, its data SQL, a rule text that cannot be read or the knowledge base;
// the rules before it keep their new rows.
std::vector<RefusedDqRule> evaluate_dq_rules_for_run(const KnowledgeBase& kb, const std::string& run_id,
                                                     const std::string& spec_json, const QueryEngine& engine);

// Runs one statement that may only read: on PostgreSQL inside a READ ONLY transaction, elsewhere
// after the parser has found exactly one query. Rule texts come from other machines and from the
// agent, so a test query never writes.
QueryResult run_read_only_query(const QueryEngine& engine, std::string_view sql);

}  // namespace varnoth::pipeline
