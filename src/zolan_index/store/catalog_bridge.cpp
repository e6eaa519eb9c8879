/*
 * Builds the index document of a catalogued dataset, leaving its embedding unset.
 */
#include "zolan_index/store/catalog_bridge.hpp"

namespace varnoth::zolan_index::store {

std::string format_dataset_text(const CatalogDatasetView& view) {
    std::string text = "dataset " + view.name + " (layer: " + view.layer + ")";
    if (view.sink_uri) text += " \u2014 at " + *view.sink_uri;
    return text;
}

Doc make_dataset_doc(const CatalogDatasetView& view, const std::string& workspace_id, std::int64_t updated_at) {
    Doc d;
    d.kind = DocKind::dataset;
    d.id = Doc::make_id(d.kind, workspace_id, view.dataset_id);
    d.workspace_id = workspace_id;
    d.ref_name = view.dataset_id;
    d.text = format_dataset_text(view);
    // Only the text is hashed, so a new name, layer or sink changes the digest while a new
    // updated_at alone does not.
    d.source_hash = Hash::of(d.text);
    d.updated_at = updated_at;
    return d;
}

}  // namespace varnoth::zolan_index::store
