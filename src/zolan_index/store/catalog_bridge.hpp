// A catalogued dataset as an index document: its text and the digest of that text.
#pragma once
#include "zolan_index/store/document.hpp"

#include <optional>
#include <string>

namespace varnoth::zolan_index::store {

struct CatalogDatasetView {
    std::string dataset_id;
    std::string name;
    std::string layer;                    // as the catalog holds it
    std::optional<std::string> sink_uri;  // absent when the catalog's is empty
};

// "dataset {name} (layer: {layer})", then " — at {sink}" when there is a sink.
std::string format_dataset_text(const CatalogDatasetView& view);
Doc make_dataset_doc(const CatalogDatasetView& view, const std::string& workspace_id, std::int64_t updated_at);

}  // namespace varnoth::zolan_index::store
