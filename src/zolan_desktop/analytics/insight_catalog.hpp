// The insight catalog: a ranked list of analyses worth showing for a data source (row counts,
// trends over time, breakdowns by a low-cardinality dimension), derived only from the stored data
// profile, so the same profile always gives the same candidates.
#pragma once
#include "common/json.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::analytics {

// The fields of a profiled column the catalog reads.
struct ProfiledColumn {
    std::string name;
    std::optional<uint64_t> distinct_estimate;
    std::vector<std::string> role_hints;
};

struct AxisIntent {
    std::string x_role;
    std::optional<std::string> x_column;
    std::string y_role;
    std::optional<std::string> y_column;
    std::optional<std::string> y_agg;
};

struct InsightCandidate {
    std::string id;
    std::string title;
    std::string what;
    std::string why_care;
    std::string sql_template_id;
    std::map<std::string, std::string> bindings;  // names and values are profile text, not SQL
    std::vector<std::string> preferred_charts;
    AxisIntent axis_intent;
    double score = 0;
    std::vector<std::string> reasons;
    std::vector<std::pair<std::string, std::string>> drilldowns;  // label, dimension column
};

struct InsightCatalog {
    std::string schema_signature;
    std::optional<std::string> engine_kind;
    std::string generated_at_iso;
    std::vector<InsightCandidate> candidates;
    std::vector<std::string> notes;

    Json to_json() const;
};

// The first metric-like column that is not an identifier (or the first metric-like one).
std::optional<std::string> pick_metric_column(const std::vector<ProfiledColumn>& columns);

// Throws InvalidInput with the decoder's message when `profile_json` is not a data profile.
InsightCatalog build_insight_catalog_from_profile(const std::string& schema_json, const std::string& signature,
                                                  const std::string& profile_json);

// Builds the catalog from the profile stored for `schema_json`'s signature, stores it as the one
// catalog row and returns its indented JSON text.
std::string build_insight_catalog(const KnowledgeBase& kb, const std::string& schema_json);

}  // namespace varnoth::analytics
