// The Home screen's summary of the data plane: connections, the datasets of each lake layer,
// pipelines with the layers they read and write, contract coverage, real run targets, and the
// next onboarding step. Every read is best-effort: a failed one shows as empty or zero.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace lakehouse_catalogs {

enum class OnboardingStep {
    add_connection,
    configure_run_target,
    register_bronze_dataset,
    register_silver_or_gold_target,
    author_contract,
    draft_pipeline,
    all_set,
};

std::string_view step_name(OnboardingStep step);
std::string_view hint_for(OnboardingStep step);

struct LayerCount {
    std::string_view layer;
    std::int64_t count = 0;
};

// The first rule that applies, in the order of the steps. Reporting datasets count for neither
// the bronze nor the silver/gold step.
OnboardingStep derive_next_action(std::size_t connections, std::int64_t run_targets,
                                  const std::vector<LayerCount>& layers, std::int64_t contracts,
                                  std::size_t pipelines);

// The overview as the page reads it; never fails.
Json build_lakehouse_overview(const KnowledgeBase& kb);

}  // namespace lakehouse_catalogs
}  // namespace varnoth
