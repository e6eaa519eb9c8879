// A stored profile of one table whose columns give one suggestion of each kind, CSV data that
// keeps every accepted rule (a quote in a value included) and rows that break each of them, and
// the evaluation of the stored rules over a query's rows.
#pragma once
#include "app/app_state.hpp"
#include "common/json.hpp"
#include "memory/dq_rule_store.hpp"
#include "pipeline/dq_evaluation.hpp"
#include "session_runtime.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace varnoth::testing {

// rule id -> passed, for every stored rule run over the rows of `data_sql` on the active engine.
inline std::map<std::string, int64_t> evaluate_rules(const SessionRuntime& rt, const std::string& run,
                                                     const std::string& data_sql) {
    const std::string spec = Json{{"version", 2},
                                  {"nodes", {{{"id", "data"}, {"kind", "sql"}, {"sql", data_sql}}}},
                                  {"edges", Json::array()}}
                                 .dump();
    pipeline::evaluate_dq_rules_for_run(rt.kb(), run, spec, *rt.app().active_engine->get());
    std::map<std::string, int64_t> out;
    for (const auto& r : memory::list_dq_run_reports(rt.kb(), run)) out[r.rule_id] = r.passed;
    return out;
}

inline const char* kItemsProfile = R"({
  "schema_signature": "sig-1",
  "generated_at_iso": "2026-01-01T00:00:00+00:00",
  "tables": [
    {
      "name": "items",
      "row_count_estimate": 10,
      "time_columns": [],
      "id_candidates": [],
      "columns": [
        {"name": "id", "data_type": "BIGINT", "nullable": false, "null_rate": 0.0, "distinct_estimate": 10,
         "top_values": [], "role_hints": ["id"], "annotations": {}},
        {"name": "amount", "data_type": "DOUBLE", "nullable": true, "null_rate": 0.3333333333333333,
         "numeric_summary": {"min": 10.0, "max": 110.0, "mean": 60.0}, "top_values": [], "role_hints": [], "annotations": {}},
        {"name": "owner", "data_type": "VARCHAR", "nullable": true, "distinct_estimate": 2,
         "top_values": [{"value": "O'Brien", "count_estimate": 1}, {"value": "Ann", "count_estimate": 1}],
         "role_hints": [], "annotations": {}},
        {"name": "email", "data_type": "VARCHAR", "nullable": true, "distinct_estimate": 5,
         "top_values": [{"value": "a@example.com", "count_estimate": 1}, {"value": "b@example.org", "count_estimate": 1}],
         "role_hints": [], "annotations": {}}
      ]
    }
  ],
  "notes": []
})";

inline const char* kItemsCsv =
    "id,amount,owner,email\n"
    "1,10,O'Brien,a@example.com\n"
    "2,,Ann,b@example.org\n"
    "3,110,,c@example.net\n";

// A repeated id, an amount out of range, an unknown owner, a bad email; then a missing id.
inline const char* kItemsBadRows =
    "1,500,Bob,not-an-email\n"
    ",50,Ann,d@example.com\n";

// items.csv (clean) and items_bad.csv (the same rows and the planted ones) in `folder`, served
// by the embedded engine as the active engine.
inline void serve_items(const SessionRuntime& rt, const std::filesystem::path& folder) {
    std::ofstream(folder / "items.csv") << kItemsCsv;
    std::ofstream(folder / "items_bad.csv") << kItemsCsv << kItemsBadRows;
    rt.ok("configure_local_engine", {{"path", folder.string()}});
}

}  // namespace varnoth::testing
