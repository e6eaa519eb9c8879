// The deterministic dashboard scaffold: one bar widget over the schema's first table, no model.
#pragma once
#include "common/json.hpp"
#include "sql/quoting.hpp"

#include <string_view>

namespace varnoth::drafting {

// A version-2 dashboard document for `goal` over the first table of `schema_json` (an object
// with a "tables" array). The table name is quoted in `dialect`, the one of the engine the widget
// will run on: the schema text's own "engine_kind", which a caller wrote and which may name
// another source, never picks it. Throws InvalidInput with "invalid schema_json: {}", "schema_json
// has no tables array" or "schema_json tables array is empty". The document carries its creation
// time, so two drafts are never byte-identical.
Json dashboard_draft(std::string_view schema_json, std::string_view goal, sql::Dialect dialect);

}  // namespace varnoth::drafting
