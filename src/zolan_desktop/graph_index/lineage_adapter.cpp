/*
 * Turns inferred keys into a graph that can be walked both ways and answers how two tables join
 * through others. The graph knows only table ids and edge kinds; the join columns lie in a map
 * beside it, keyed by the ordered pair of ids, and are put back when a path is rendered into hops.
 */
#include "graph_index/lineage_adapter.hpp"

#include "common/ascii_case.hpp"

namespace varnoth::graph_index {

std::string TablePath::render_arrow() const {
    if (hops.empty()) return "";
    std::string out = hops.front().from_table;
    // Each hop starts where the one before ended, so only the first source is written and then
    // every target: a → b → c for two hops.
    for (const auto& hop : hops) out += " \u2192 " + hop.to_table;
    return out;
}

std::string TablePath::render_join_keys() const {
    std::string out;
    for (const auto& hop : hops) {
        if (!out.empty()) out += "; ";
        out += hop.from_table + "." + hop.from_column + " = " + hop.to_table + "." + hop.to_column;
    }
    return out;
}

TableLineage TableLineage::from_inferred_fks(const std::vector<InferredFk>& keys) {
    zolan_index::lineage::LineageGraphBuilder builder;
    TableLineage lineage;
    for (const auto& key : keys) {
        // Lower-casing here and in paths_between makes lookups ignore case; the hops therefore
        // carry lower-case names.
        const auto a = builder.intern(text::ascii_lower(key.from_table));
        const auto b = builder.intern(text::ascii_lower(key.to_table));
        builder.add_edge(a, b, EdgeKind::SoftFk);
        builder.add_edge(b, a, EdgeKind::SoftFk);
        lineage.join_columns_[{a, b}] = {key.from_column, key.to_column, EdgeKind::SoftFk};
        // The reverse entry swaps the columns, so a walk from customers to orders reads
        // customers.id = orders.customer_id.
        lineage.join_columns_[{b, a}] = {key.to_column, key.from_column, EdgeKind::SoftFk};
    }
    lineage.graph_ = std::move(builder).build();
    return lineage;
}

std::optional<TablePath> TableLineage::paths_between(const std::string& from, const std::string& to,
                                                     std::size_t max_hops) const {
    const auto source = graph_.id_for(text::ascii_lower(from));
    const auto target = graph_.id_for(text::ascii_lower(to));
    // A table that occurs in no key was never interned, so it has no id and no path.
    if (!source || !target) return std::nullopt;
    const auto steps = graph_.shortest_path(*source, *target, max_hops);
    if (!steps) return std::nullopt;
    TablePath path;
    const auto& names = graph_.names();
    for (const auto& step : *steps) {
        TableHop hop{names.at(step.source), names.at(step.target), "", "", step.kind};
        if (const auto it = join_columns_.find({step.source, step.target}); it != join_columns_.end()) {
            hop.from_column = it->second.from_column;
            hop.to_column = it->second.to_column;
            hop.kind = it->second.kind;
        }
        path.hops.push_back(std::move(hop));
    }
    return path;
}

}  // namespace varnoth::graph_index
