// A stored profile of one table whose columns give one suggestion of each kind, CSV data that
// keeps every accepted rule (a quote in a value included) and rows that break each of them, and
// the evaluation of the stored rules over a query's rows.
#pragma once
#include "app/app_state.hpp"
#include "common/json.hpp"
#include "memory/dq_rule_store.hpp"
#include "pipeline/dq_evaluation.hpp"
#include "session_runtime.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace varnoth::testing {

// rule id -> passed, for every stored rule run over the rows of `data_sql` on the active engine;
// a rule the engine refuses fails the test.
inline std::map<std::string, int64_t> evaluate_rules(const SessionRuntime& rt, const std::string& run,
                                                     const std::string& data_sql) {
    const std::string spec = Json{{"version", 2},
                                  {"nodes", {{{"id", "data"}, {"kind", "sql"}, {"sql", data_sql}}}},
                                  {"edges", Json::array()}}
                                 .dump();
    const auto outcome = pipeline::evaluate_dq_rules_for_run(rt.kb(), run, spec, *rt.app().active_engine->get());
    for (const auto& refused : outcome.refused) ADD_FAILURE() << "rule " << refused.rule_id << " refused: " << refused.error;
    if (outcome.error) ADD_FAILURE() << "evaluation ended: " << *outcome.error;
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


// A rule as the rule editors write it.
inline std::string editor_rule(const Json& expectations) {
    return Json{{"scope", "global"}, {"expectations", expectations}, {"severity_default", "warn"}}.dump(2);
}

inline Json save_editor_rule(const SessionRuntime& rt, const std::string& id, const Json& expectations) {
    return rt.ok("upsert_dq_rule", {{"ruleId", id}, {"name", id}, {"ruleJson", editor_rule(expectations)}, {"severity", "block"}});
}

// One editor rule of each kind (and one mixing kinds) over the items rows plus a `seen` time
// column: every one keeps the clean rows, whose `seen` is now, and breaks on the planted rows,
// whose `seen` is two hours old.
inline constexpr size_t kEditorRulesOfEachKind = 9;
inline void save_editor_rules_of_each_kind(const SessionRuntime& rt) {
    auto save = [&](const std::string& id, const Json& expectations) { save_editor_rule(rt, id, expectations); };
    save("not_null", {{{"id", "a"}, {"expectation", "not_null"}, {"column", "id"}}});
    save("unique", {{{"id", "a"}, {"expectation", "unique"}, {"column", "id"}}});
    save("accepted", {{{"id", "a"}, {"expectation", "accepted_values"}, {"column", "owner"}, {"values", {"O'Brien", "Ann"}}}});
    save("between", {{{"id", "a"}, {"expectation", "between"}, {"column", "amount"}, {"min", 0}, {"max", 200.5}}});
    save("regex", {{{"id", "a"}, {"expectation", "regex"}, {"column", "email"}, {"pattern", "^[^@]+@[^@]+$"}}});
    save("freshness", {{{"id", "a"}, {"expectation", "freshness"}, {"column", "seen"}, {"max_age_hours", 1.5}}});
    save("row_count_max", {{{"id", "a"}, {"expectation", "row_count_max"}, {"max", 4.7}}});
    save("sql", {{{"id", "a"}, {"expectation", "sql"}, {"sql", "SELECT * FROM {{data_sql}} AS d WHERE amount > 200"}}});
    // Kinds mixed in one rule: the store's checks cannot hold them, so they add up in one assertion.
    save("mixed", {{{"id", "a"}, {"expectation", "row_count_min"}, {"min", 2}},
                   {{"id", "b"}, {"expectation", "regex"}, {"column", "email"}, {"pattern", "@"}},
                   {{"id", "c"}, {"expectation", "sql"}, {"sql", "SELECT 1 FROM {{data_sql}} AS d WHERE owner = 'Bob' ; \n"}}});
}

}  // namespace varnoth::testing
