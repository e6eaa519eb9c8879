// One self-contained PySpark program for the Spark run targets. Ids, table names and SQL bodies
// are written as Python string literals that hold exactly their text; user Python between the
// markers is code by design.
#pragma once
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "pipeline/compiled_pipeline.hpp"

namespace varnoth::pipeline {

CompiledPipeline compile_for_pyspark(const Json& spec, const Json& schedule, std::string_view run_target_kind);

// `"text"` when that reads back as the text, else one escaped literal.
std::string python_name_literal(std::string_view text);

}  // namespace varnoth::pipeline
