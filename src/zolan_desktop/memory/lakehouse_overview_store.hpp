// The reads behind the Home screen's lakehouse overview. Rows are mapped leniently: a column
// that cannot be read as the expected type becomes "" (or null/false where the overview says
// so), so one damaged row never fails the overview. Failed statements throw; the caller decides.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

struct ConnectionSummary {
    std::string profile_id;
    std::string label;
    std::string provider;
    bool has_secret = false;
    std::optional<std::string> last_used_at;
};

struct DatasetSummary {
    std::string dataset_id;
    std::string name;
    std::string layer;  // as stored
    std::string sink_uri;
};

struct PipelineSpecSummary {
    std::string pipeline_id;
    std::string name;
    std::string spec_json;
    std::optional<std::string> default_connection_id;
};

struct ContractCounts {
    std::int64_t total = 0;
    std::int64_t with_owner = 0;
    std::int64_t with_consumption_threshold = 0;
    std::int64_t covered_datasets = 0;
};

// Most recently used (else created) first.
std::vector<ConnectionSummary> recent_connection_summaries(const KnowledgeBase& kb, std::int64_t limit);
// Datasets whose lower-cased stored layer equals `layer` (not trimmed).
std::int64_t count_layer_datasets(const KnowledgeBase& kb, const std::string& layer);
// Newest updated_at first.
std::vector<DatasetSummary> layer_dataset_sample(const KnowledgeBase& kb, const std::string& layer, std::int64_t limit);
// Newest updated_at first.
std::vector<PipelineSpecSummary> recent_pipeline_spec_summaries(const KnowledgeBase& kb, std::int64_t limit);
// The stored layer of a catalog dataset; nothing for no row or NULL.
std::optional<std::string> dataset_layer(const KnowledgeBase& kb, const std::string& dataset_id);
// Each count 0 when its own statement fails.
ContractCounts contract_counts(const KnowledgeBase& kb);
// Run targets other than the seeded local stub.
std::int64_t real_run_target_count(const KnowledgeBase& kb);

}  // namespace memory
}  // namespace varnoth
