/*
 * Narrows column statistics to the kept tables and appends prompt text to the retrieval summary.
 * The lower-cased ids of the kept table nodes form one set, which filters both statistics maps and
 * later the lineage paths. Each section is then written from the filtered data in a fixed order,
 * and a section with nothing to say leaves no heading behind.
 */
#include "graph_index/evidence_summary.hpp"

#include "common/ascii_case.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

namespace varnoth::graph_index {

namespace {

// x * 100 to the nearest integer, halves away from zero: 0.125 gives 13.
std::int64_t percent(double fraction) {
    const double value = fraction * 100.0;
    // std::llround has no defined result for NaN or values outside the 64-bit range, so these are
    // settled first. The upper literal becomes 2^63 as a double, the first value too large, hence
    // >= and not >.
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::llround(value);
}

// Section headings start with a newline of their own, so closing the previous line first yields
// exactly one blank line between sections.
void end_line(std::string& text) {
    if (!text.empty() && text.back() != '\n') text += '\n';
}

std::string escape_preview(const std::string& preview) {
    std::string out;
    for (char c : preview) {
        // The backslash is escaped as well as the quote, so an escaped quote can't be confused
        // with a backslash in the data: a"b becomes a\"b.
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    return out;
}

std::string render_top_values(const ColumnFreqSummary& summary) {
    std::string out;
    for (std::size_t i = 0; i < summary.top_values.size() && i < 3; ++i) {
        if (i) out += ", ";
        out += "\"" + escape_preview(summary.top_values[i].value_preview) + "\":" +
               std::to_string(summary.top_values[i].count_estimate);
    }
    return out;
}

// Matches without regard to ASCII case but keeps the map's own spelling of the key, so the prompt
// shows table names as the statistics had them. `tables` must already be lower-case.
template <class Summary>
std::map<std::string, std::vector<Summary>> only_kept(const std::map<std::string, std::vector<Summary>>& by_table,
                                                      const std::set<std::string>& tables) {
    std::map<std::string, std::vector<Summary>> out;
    for (const auto& [table, summaries] : by_table)
        if (tables.count(text::ascii_lower(table))) out.emplace(table, summaries);
    return out;
}

}  // namespace

EvidenceSummary summarize_evidence(const std::vector<EvidenceNode>& kept_nodes, const std::string& retrieval_summary,
                                   const SketchesByTable& column_sketches, const FreqsByTable& column_freqs,
                                   const std::vector<TablePath>& lineage_paths) {
    std::set<std::string> tables;
    for (const auto& node : kept_nodes)
        if (node.node.node.kind == GraphNodeKind::Table) tables.insert(text::ascii_lower(node.node.node.id));

    EvidenceSummary out{only_kept(column_sketches, tables), only_kept(column_freqs, tables), retrieval_summary};
    // The summary grows in place from the retrieval text. This variable doesn't disturb the text::
    // calls below, because name lookup before :: ignores variables.
    std::string& text = out.schema_summary;

    if (!out.column_sketches.empty()) {
        end_line(text);
        text += "\nColumn statistics (sample-derived; ndv = approx distinct, null = NULL fraction):\n";
        for (const auto& [table, summaries] : out.column_sketches)
            for (const auto& s : summaries)
                text += "- " + table + "." + s.column + ": ndv\u2248" + std::to_string(s.ndv_estimate) + ", null\u2248" +
                        std::to_string(percent(s.null_freq)) + "% (sample=" + std::to_string(s.total_count) + ")\n";
    }

    if (!out.column_freqs.empty()) {
        end_line(text);
        bool heading = false;
        for (const auto& [table, summaries] : out.column_freqs)
            for (const auto& s : summaries) {
                // Columns without top values are skipped, and the heading waits for the first
                // column that has some, since a non-empty map may still hold nothing to print.
                if (s.top_values.empty()) continue;
                if (!heading) text += "\nTop values (sample-derived; skew = top-1 / non-null):\n";
                heading = true;
                // The tag tests the raw ratio, not the rounded percentage: 0.496 prints as 50%
                // without [SKEWED], 0.5 prints as 50% with it.
                text += "- " + table + "." + s.column + ": top=[" + render_top_values(s) + "], skew\u2248" +
                        std::to_string(percent(s.skew_ratio)) + "%" + (s.skew_ratio >= 0.5 ? " [SKEWED]" : "") + "\n";
            }
    }

    // Only the two ends of a path must be kept tables; a table in between may be outside the pack,
    // and the path then shows how to join through it. The pointers refer into `lineage_paths`,
    // which outlives them.
    std::vector<const TablePath*> kept_paths;
    for (const auto& path : lineage_paths)
        if (!path.hops.empty() && tables.count(text::ascii_lower(path.hops.front().from_table)) &&
            tables.count(text::ascii_lower(path.hops.back().to_table)))
            kept_paths.push_back(&path);
    if (!kept_paths.empty()) {
        end_line(text);
        text += "\nLineage paths (multi-hop FK chains; use the listed join keys):\n";
        for (const auto* path : kept_paths)
            text += "- " + path->render_arrow() + " (" + path->render_join_keys() + ")\n";
    }
    return out;
}

}  // namespace varnoth::graph_index
