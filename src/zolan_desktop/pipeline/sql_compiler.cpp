/*
 * Writes a planned pipeline out as one SQL script, for the local engine or for BigQuery, and hands
 * Spark targets to the PySpark compiler. The entry point plans the spec and chooses the compiler
 * by target kind; each SQL compiler then walks the steps in schedule order and asks a helper for
 * the text of one step. An empty text from a helper means that the step adds nothing to the
 * script. The two differ in strictness: the local script skips Python steps with a warning, while
 * a single Python step stops the BigQuery one. Problems are gathered as errors and warnings on the
 * result, and a script is marked runnable only without errors.
 */
#include "pipeline/sql_compiler.hpp"

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "pipeline/json_values.hpp"
#include "pipeline/pyspark_compiler.hpp"
#include "query_engine/kinds.hpp"

namespace varnoth::pipeline {
namespace {

constexpr sql::Dialect kLocal = sql::Dialect::DuckDb;  // double quotes: DuckDB and PostgreSQL alike
constexpr sql::Dialect kBigQuery = sql::Dialect::BigQuery;

// The first six lines of a Python body, each made a comment line of its own.
std::string python_excerpt(const Json& node) {
    const std::string body(text::trim(text_member(node, "python")));
    std::string out;
    size_t start = 0;
    // The bound is <= so that an empty body still gives one empty line; start then moves past the
    // end and the loop stops.
    for (int line = 0; line < 6 && start <= body.size(); ++line) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        std::string_view text(body.data() + start, end - start);
        // Drops the carriage return left over from a CRLF line end.
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        // The caller writes the marker of the first line. Every further line needs its own, or it
        // would be run as SQL.
        if (line > 0) out += "\n-- ";
        out += single_line(text);
        start = end + 1;
    }
    return out;
}

// Gives the script text of one step and records why a step was skipped. Sets has_sql only when it
// returns a real statement, never for a mere comment, and never clears it, so one flag serves the
// whole walk.
std::string local_statement(const Json& spec, const Json& node, CompiledPipeline& out, bool& has_sql) {
    const std::string id = trimmed_member(node, "id");
    // The id is put on a "--" comment line, where a line break would push the rest of it into the
    // SQL. Quoted names use the id itself.
    const std::string step = single_line(id);
    const std::string kind = node_kind(node);
    if (kind == "sql") {
        if (text::trim(text_member(node, "sql")).empty()) {
            out.warnings.push_back("step `" + id + "`: sql kind with no sql body \u2014 skipped");
            return {};
        }
        has_sql = true;
        return "-- step " + step + "\n" + sql_body(node) + ";\n";
    }
    if (kind == "source") {
        const std::string table = source_table(node);
        if (table.empty()) {
            out.warnings.push_back("step `" + id + "`: source kind with no dataset_id or source_table \u2014 skipped");
            return {};
        }
        has_sql = true;
        // The view bears the step's id, so later SQL can read the source under that name.
        return "-- step " + step + " (source)\nCREATE OR REPLACE TEMPORARY VIEW " + sql::quote_identifier(kLocal, id) +
               " AS SELECT * FROM " + sql::quote_identifier(kLocal, table) + ";\n";
    }
    if (kind == "transform") {
        const auto view = compile_transform_column_map(node, spec, kLocal);
        if (view.outcome == ColumnMapView::Outcome::Error) {
            // The text field holds the error message in this case and the finished SQL statement
            // when a view was made.
            out.warnings.push_back(view.text);
            return "-- step " + step + " (transform, invalid column_map) \u2014 skipped\n";
        }
        if (view.outcome == ColumnMapView::Outcome::None)
            return "-- step " + step + " (transform, no column_map) \u2014 handled by a separate subsystem\n";
        has_sql = true;
        return "-- step " + step + " (transform)\n" + view.text + ";\n";
    }
    if (kind == "python") {
        out.warnings.push_back("step `" + id +
                               "`: Python steps are skipped on local \u2014 dispatch to a Spark-based RunTarget "
                               "(Dataproc / EMR Serverless / Glue)");
        return "-- step " + step + " (python, skipped locally)\n-- " + python_excerpt(node) + "\n";
    }
    // Known kinds with no SQL of their own leave a comment and no warning, unlike an unknown kind
    // below, which warns and leaves no trace in the script.
    if (kind == "dq" || kind == "scd" || kind == "publish" || kind == "noop")
        return "-- step " + step + " (" + kind + ") \u2014 handled by a separate subsystem\n";
    out.warnings.push_back("step `" + id + "`: unknown kind `" + kind + "` \u2014 skipped");
    return {};
}

// A BigQuery source reads a "bq://" sink first, then the source table or dataset id.
std::string bigquery_source_table(const Json& node) {
    const std::string sink = trimmed_member(node, "sink_uri");
    if (sink.size() >= 5 && sink.starts_with("bq://")) {
        std::string rest(text::trim(std::string_view(sink).substr(5)));
        if (!rest.empty()) return rest;
    }
    return source_table(node);
}

// Returns the statement without a closing semicolon, because the caller joins the statements with
// one. It has no way to report a skipped step.
std::string bigquery_statement(const Json& spec, const Json& node, const std::string& id) {
    const std::string step = single_line(id);
    const std::string kind = node_kind(node);
    if (kind == "transform") {
        const auto view = compile_transform_column_map(node, spec, kBigQuery);
        // A faulty column map and a missing one both leave the step out here.
        if (view.outcome != ColumnMapView::Outcome::View) return {};
        return "-- step " + step + " (transform)\n" + view.text;
    }
    if (kind == "source") {
        const std::string table = bigquery_source_table(node);
        if (table.empty()) return {};
        return "-- step " + step + " (source)\nCREATE OR REPLACE TEMP TABLE " + sql::quote_identifier(kBigQuery, id) +
               " AS SELECT * FROM " + sql::quote_identifier(kBigQuery, table);
    }
    if (kind == "sql") {
        const std::string body = sql_body(node);
        if (body.empty()) return {};
        return "-- step " + step + "\n" + body;
    }
    return {};
}

}  // namespace

CompiledPipeline compile_local_script(const Json& spec, const Json& schedule) {
    CompiledPipeline out{.language = "sql", .target_kind = "local"};
    std::vector<std::string> statements{
        "-- Compiled for target: local\n-- Statements run in order against the connected engine (DuckDB or the "
        "workspace catalog).\n"};
    bool has_sql = false;
    // Follows the schedule, not the document, since a step may read a view that an earlier one
    // creates.
    for (const Json* node : ordered_nodes(spec, schedule)) {
        std::string statement = local_statement(spec, *node, out, has_sql);
        if (!statement.empty()) statements.push_back(std::move(statement));
    }
    // Each statement already ends in a newline, so the one added here leaves a blank line between
    // steps.
    for (size_t i = 0; i < statements.size(); ++i) out.script += (i ? "\n" : "") + statements[i];
    // The script is still returned for display. A pipeline of Python steps alone yields a script
    // of comments, this error and runnable false.
    if (!has_sql) out.errors.push_back("Local target needs at least one sql step \u2014 add one or switch RunTargets.");
    out.runnable = out.errors.empty();
    return out;
}

std::string compile_multi_statement_sql(const Json& spec, const Json& schedule) {
    const NodeIndex index = index_nodes(spec);
    std::string script;
    for (const auto& level : schedule_levels(schedule)) {
        for (const auto& id : level) {
            auto it = index.find(id);
            // An id in the schedule that has no node in the index is passed over.
            if (it == index.end()) continue;
            const std::string statement = bigquery_statement(spec, *it->second, id);
            if (statement.empty()) continue;
            // The separator goes before every statement but the first and the last semicolon is
            // added on return, so A and B become "A;", a blank line and "B;".
            script += (script.empty() ? "" : ";\n\n") + statement;
        }
    }
    // Any statement is enough, so a pipeline with only sources or mapped transforms compiles. The
    // exception passes through compile_bigquery_script to its caller.
    if (script.empty())
        throw InvalidInput("pipeline has no SQL-kind steps \u2014 this target needs at least one sql step to run");
    return script + ";";
}

CompiledPipeline compile_bigquery_script(const Json& spec, const Json& schedule) {
    CompiledPipeline out{.language = "sql", .target_kind = "gcp_bigquery"};
    const Json* nodes = member(spec, "nodes");
    // Goes through all nodes in document order before any SQL is built, so every Python step is
    // reported at once. The conditional makes a temporary copy that lives as long as the loop;
    // pointers into it must not be kept beyond that.
    for (const Json& node : nodes && nodes->is_array() ? *nodes : Json::array()) {
        const std::string id = trimmed_member(node, "id");
        const std::string kind = node_kind(node);
        const Json* map = member(node, "column_map");
        if (kind == "python")
            out.errors.push_back("step `" + id +
                                 "`: BigQuery RunTarget cannot execute Python \u2014 switch to Dataproc / EMR Serverless "
                                 "/ Glue, or change the step to sql");
        else if (kind == "transform" && !(map && map->is_array() && !map->empty()))
            out.warnings.push_back("step `" + id + "` (transform): no column_map \u2014 skipped in the BigQuery script");
        else if (kind == "dq" || kind == "scd")
            out.warnings.push_back("step `" + id + "` (" + kind +
                                   "): skipped in the BigQuery script \u2014 evaluated by the Phase 4 subsystem instead");
    }
    if (!out.errors.empty()) {
        // With nothing compiled, notes about skipped steps would only hide the errors, so they are
        // dropped. The script becomes a list of the reasons, one "# " line for each error.
        out.warnings.clear();
        out.script = "# Cannot compile for target `gcp_bigquery`:\n# ";
        for (size_t i = 0; i < out.errors.size(); ++i) out.script += (i ? "\n# " : "") + single_line(out.errors[i]);
        out.script += "\n";
        return out;
    }
    out.script =
        "-- Compiled for target: GCP BigQuery (jobs.insert, multi-statement script)\n-- Dispatched as a single async "
        "BigQuery job; each `;` is one BigQuery statement.\n\n" +
        compile_multi_statement_sql(spec, schedule);
    // Reached only when at least one statement was produced, as the call above throws otherwise.
    out.runnable = true;
    return out;
}

CompiledPipeline compile_pipeline_for_target(std::string_view spec_text, std::string_view kind) {
    // Planned before the kind is looked at, so a faulty spec is reported ahead of an unsupported
    // target.
    const PipelinePlan plan = plan_pipeline(spec_text);
    const Json& spec = plan.normalized.spec;
    if (kind == kinds::kLocalStub || kind == kinds::kLocalFiles) return compile_local_script(spec, plan.schedule);
    if (kind == "gcp_bigquery") return compile_bigquery_script(spec, plan.schedule);
    // The three Spark targets share one compiler, which gets the kind as well.
    if (kind == "gcp_dataproc" || kind == "aws_emr_serverless" || kind == "aws_glue")
        return compile_for_pyspark(spec, plan.schedule, kind);
    throw InvalidInput("compile_pipeline_for_target: unsupported run_target kind `" + std::string(kind) + "`");
}

}  // namespace varnoth::pipeline
