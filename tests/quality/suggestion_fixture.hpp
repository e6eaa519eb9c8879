// A stored profile of one table whose columns give one suggestion of each kind, and CSV data
// that keeps every accepted rule (a quote in a value included) and rows that break each of them.
#pragma once

namespace varnoth::testing {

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

}  // namespace varnoth::testing
