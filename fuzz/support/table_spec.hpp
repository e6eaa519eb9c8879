// The table the catalog targets register: at s3://bucket/warehouse/orders, two columns (one
// required, one with a comment) and one parameter of its own.
#pragma once
#include "query_engine/lakehouse/lakehouse_catalog.hpp"

#include <string>
#include <utility>

namespace varnoth::fuzz {

inline lakehouse::LakehouseTableSpec orders_table(lakehouse::LakehouseTableId id, lakehouse::LakehouseTableFormat format,
                                                  std::string metadata_pointer) {
    lakehouse::LakehouseTableSpec spec;
    spec.id = std::move(id);
    spec.format = format;
    spec.storage_uri = "s3://bucket/warehouse/orders";
    spec.metadata_pointer = std::move(metadata_pointer);
    spec.columns = {{"id", "bigint", std::nullopt, false}, {"amount", "decimal(10,2)", "paid", true}};
    spec.parameters = {{"owner", "fuzz"}};
    return spec;
}

}  // namespace varnoth::fuzz
