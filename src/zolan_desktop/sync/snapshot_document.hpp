// The sync snapshot document and its dataset and asset records as text: written compactly with
// every key in its order, read strictly, with the decoder's messages and the line and column
// where reading stopped. Unknown keys are skipped at any depth.
#pragma once
#include "memory/rows/sync_rows.hpp"

#include <string>
#include <string_view>

namespace varnoth::sync {

std::string write_snapshot_document(const memory::SyncSnapshot& snapshot);
// Throws JsonReadError ("missing field `assets` at line 1 column 40").
memory::SyncSnapshot read_snapshot_document(std::string_view text);

// One record standing alone, as a conflict keeps it: the same text it has inside a document. The
// semantic model's record is its payload as one JSON string, as the document carries it.
std::string write_dataset_record(const memory::CatalogDatasetRow& row);
std::string write_asset_record(const memory::PublishedAssetRow& row);
std::string write_pipeline_spec_record(const memory::PipelineSpecRow& row);
std::string write_dq_rule_record(const memory::DqRuleRow& row);
std::string write_model_record(const std::string& payload);
memory::CatalogDatasetRow read_dataset_record(std::string_view text);
memory::PublishedAssetRow read_asset_record(std::string_view text);
memory::PipelineSpecRow read_pipeline_spec_record(std::string_view text);
memory::DqRuleRow read_dq_rule_record(std::string_view text);
std::string read_model_record(std::string_view text);

}  // namespace varnoth::sync
