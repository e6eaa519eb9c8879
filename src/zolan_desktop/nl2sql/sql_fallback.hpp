// The last resort of SQL generation: a fixed query over the schema's first named table, shaped by
// the analysis mode, quoted for the engine that will run it.
#pragma once
#include "nl2sql/analysis_mode.hpp"
#include "sql/quoting.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth {

// Nothing when the schema is not JSON or has no table with a non-blank string name. `dialect` is
// the running engine's: the schema text's own "engine_kind", which a caller wrote and which may
// name another source, never picks how names are quoted.
std::optional<std::string> deterministic_sql_fallback(std::string_view schema_json, AnalysisMode mode,
                                                      bool temporal_request, sql::Dialect dialect);

}  // namespace varnoth
