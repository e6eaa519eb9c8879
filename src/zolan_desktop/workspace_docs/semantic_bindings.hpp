// Binding catalog datasets to the semantic model: the "catalog_dataset_ids" list of the stored
// semantic-model document.
#pragma once
#include "memory/workspace_docs_store.hpp"

#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

// The document `stored` becomes when `dataset_ids` are bound to it under `signature`: ids are
// trimmed, blanks and repeats skipped, appended to the stored list (or to an empty one when
// `replace`); every other key stays as it was. Nothing stored gives {"version":1,...}.
// Refuses (InvalidInput) a model stored under another signature, a stored text that is not JSON
// and a stored document that is not an object: the merge never overwrites what it cannot keep.
std::string merge_catalog_dataset_ids(const std::optional<memory::SignedDocument>& stored,
                                      const std::string& signature, const std::vector<std::string>& dataset_ids,
                                      bool replace);

// Reads, merges and writes the semantic model in one transaction.
void bind_catalog_datasets(const KnowledgeBase& kb, const std::string& signature,
                           const std::vector<std::string>& dataset_ids, bool replace);

}  // namespace varnoth
