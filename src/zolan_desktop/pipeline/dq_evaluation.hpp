// The data-quality gate of a run: every stored rule (the newest 200) tested against the data of
// the run's first SQL node, one report row per rule.
#pragma once
#include <string>
#include <string_view>

namespace varnoth {
class KnowledgeBase;
class QueryEngine;
struct QueryResult;
}  // namespace varnoth

namespace varnoth::pipeline {

// Replaces the run's report rows. Ends with the first error (a rule that cannot be read, an
// engine error); the rules before it keep their new rows.
void evaluate_dq_rules_for_run(const KnowledgeBase& kb, const std::string& run_id, const std::string& spec_json,
                               const QueryEngine& engine);

// Runs one statement that may only read: on PostgreSQL inside a READ ONLY transaction, elsewhere
// after the parser has found exactly one query. Rule texts come from other machines and from the
// agent, so a test query never writes.
QueryResult run_read_only_query(const QueryEngine& engine, std::string_view sql);

}  // namespace varnoth::pipeline
