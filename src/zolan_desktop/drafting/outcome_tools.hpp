// The deterministic outcome builders behind the chart, caption and citation agent tools: no model,
// no store, the same document for the same input.
#pragma once
#include "common/json.hpp"

#include <string_view>
#include <vector>

namespace varnoth::drafting {

// One chart recommendation per named table among the first 8 of `schema_json`'s "tables", chosen
// from the goal's words and the columns' time-like and numeric-like counts. Throws InvalidInput
// with "invalid schema_json: {}", "schema_json has no tables array" or "no tables to recommend
// against".
Json chart_recommend(std::string_view schema_json, std::string_view goal);

// A two-sentence caption whose sentences carry evidence id placeholders.
Json narrate_caption(std::string_view title, std::string_view evidence_hint);

// {"bindings": rows}: the rows carry their own citation ids and are passed on unchanged.
Json citation_bind_rows(std::vector<Json> rows);

}  // namespace varnoth::drafting
