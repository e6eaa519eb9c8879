// Join paths between tables over the inferred foreign keys: an undirected graph of lower-cased
// table names, its shortest chains of joins, and their arrow and join-key renderings for prompts.
#pragma once
#include "graph_index/fk_infer.hpp"
#include "zolan_index/lineage/lineage_graph.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnoth::graph_index {

using zolan_index::lineage::EdgeKind;

struct TableHop {
    std::string from_table;  // lower case
    std::string to_table;    // lower case
    std::string from_column;
    std::string to_column;
    EdgeKind kind = EdgeKind::SoftFk;
};

struct TablePath {
    std::vector<TableHop> hops;

    // "orders → customers → regions"; empty without hops.
    std::string render_arrow() const;
    // "orders.customer_id = customers.id; customers.region_id = regions.id"; empty without hops.
    std::string render_join_keys() const;
};

class TableLineage {
public:
    // A later key between the same two tables replaces the columns of an earlier one.
    static TableLineage from_inferred_fks(const std::vector<InferredFk>& keys);

    // Shortest path within max_hops; names in any case. Absent when a table is unknown or no path
    // is short enough; the same table twice gives a path without hops.
    std::optional<TablePath> paths_between(const std::string& from, const std::string& to, std::size_t max_hops) const;

private:
    struct JoinColumns {
        std::string from_column;
        std::string to_column;
        EdgeKind kind;
    };
    zolan_index::lineage::LineageGraph graph_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, JoinColumns> join_columns_;
};

}  // namespace varnoth::graph_index
