// The data-quality gate of a run: every stored rule (the newest 200) tested against the data of
// the run's first SQL node, one report row per rule.
#pragma once
#include "common/json.hpp"
#include "query_engine/cancel_token.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {
class KnowledgeBase;
class QueryEngine;
struct QueryResult;
struct RowCount;
}  // namespace varnoth

namespace varnoth::pipeline {

// A rule that does not apply to this run's data: its test names a table or a column the data
// lacks (rules are not scoped, so another pipeline's rule is tested here too). It gets no report
// row and blocks nothing.
struct RefusedDqRule {
    std::string rule_id;
    std::string error;
};

struct DqEvaluation {
    std::vector<RefusedDqRule> refused;  // in rule order
    // Rules whose test could not run for another reason (a time-out, a lost connection, a
    // conversion error, a stored text that does not read, a test the read-only check refuses):
    // each has a failed report carrying the error, and one of severity block blocks the run.
    std::vector<RefusedDqRule> errored;
    // Rules of severity block that failed or could not be tested, in rule order: each blocks the
    // run even when the store then refused its report.
    std::vector<std::string> blocking;
    // What ended the evaluation before the last rule (the knowledge base, a cancel); the rules
    // before it keep their new rows.
    std::optional<std::string> error;
    // The rules of severity block the evaluation did not reach, untested: they block the run too.
    std::vector<std::string> not_reached;
    // False when the rules could not even be listed: none is known to have passed.
    bool rules_listed = false;
};

// Replaces the run's report rows, one per rule that applies to the data. A report past the store's limit
// is stored with its samples, then its name, severity and check results cut (marked as cut), so
// its counts, outcome and block_enforced always are. Throws, before anything is written, when the
// spec does not read or has no data SQL.
DqEvaluation evaluate_dq_rules_for_run(const KnowledgeBase& kb, const std::string& run_id,
                                       const std::string& spec_json, const QueryEngine& engine,
                                       const CancelToken& cancel = CancelToken());

// The gate of a run whose rules cannot be tested (no engine, or a spec with no data SQL to test
// by): every rule of severity block is not reached, with `why` as the error, so it blocks the run.
DqEvaluation untested_dq_rules(const KnowledgeBase& kb, const std::string& why);

// The text of a report's details within the store's limit, so its rule's outcome is always
// stored: sample values are left out from the last (each check marked omitted_for_size), then
// the rule's name and severity are cut to their first KiB and its check results left out from
// the last, marked under "cut_for_size".
std::string fitted_dq_report_text(Json& details);

// Runs one statement that may only read: on PostgreSQL inside a READ ONLY transaction, elsewhere
// after the parser has found exactly one query. Rule texts come from other machines and from the
// agent, so a test query never writes.
QueryResult run_read_only_query(const QueryEngine& engine, std::string_view sql,
                                const CancelToken& cancel = CancelToken());
// The same query counted (count_query_rows): its columns, its number of rows and its first row.
RowCount count_read_only_query(const QueryEngine& engine, std::string_view sql,
                               const CancelToken& cancel = CancelToken());

}  // namespace varnoth::pipeline
