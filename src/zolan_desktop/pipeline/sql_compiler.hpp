// Compiling a planned pipeline for a run target: one SQL script for the local and BigQuery
// targets, one PySpark program for the Spark targets. Every name placed into a script is quoted;
// step bodies are the author's SQL and run as written.
#pragma once
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "pipeline/compiled_pipeline.hpp"

namespace varnoth::pipeline {

// Plans the spec text, then compiles by run-target kind (compared exactly). Throws InvalidInput
// with a planning error or for an unsupported kind.
CompiledPipeline compile_pipeline_for_target(std::string_view spec_text, std::string_view run_target_kind);

CompiledPipeline compile_local_script(const Json& spec, const Json& schedule);
// Throws InvalidInput when the pipeline has no SQL-kind step.
CompiledPipeline compile_bigquery_script(const Json& spec, const Json& schedule);

// The BigQuery statement list, ";"-separated with one final ";". Throws InvalidInput when empty.
std::string compile_multi_statement_sql(const Json& spec, const Json& schedule);

}  // namespace varnoth::pipeline
