// A data contract: an ODCS v3 document within our profile, with the varnoth_ extension entries of
// its customProperties. Parsed again on every use; the two schemas are compiled once.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::contracts {

struct ConsumptionThreshold {
    std::optional<double> min_quality_pass_ratio;
    std::optional<std::int64_t> max_freshness_minutes;
    std::optional<bool> required_provenance;
    std::optional<std::int64_t> min_row_count;
};

enum class DriftAction { block, propose, warn, auto_bump };
std::string_view to_string(DriftAction action);

struct DriftPolicy {
    DriftAction on_breaking = DriftAction::warn;
    DriftAction on_compatible = DriftAction::warn;
};

struct VisualizationHint {
    std::optional<std::vector<std::string>> metrics;
    std::optional<std::vector<std::string>> breakdowns;
    std::optional<std::string> chart;
};

struct ContractExtensions {
    std::optional<ConsumptionThreshold> consumption_threshold;
    std::optional<DriftPolicy> drift_policy;
    std::optional<VisualizationHint> visualization;

    // Compact texts used only to compare two contracts: equal records, equal texts.
    std::optional<std::string> consumption_threshold_json() const;
    std::optional<std::string> drift_policy_json() const;
};

struct OdcsContract {
    std::string id;
    std::string name;
    std::string version;
    std::string status;
    std::string dataset_uri;  // the varnoth_dataset_uri extension; empty when there is none
    ContractExtensions ext;
    Json raw;
};

class ContractValidationError : public InvalidInput {
public:
    enum class Kind { Parse, OdcsInvalid, ExtInvalid, MissingExtension };
    ContractValidationError(Kind kind, const std::string& detail);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Throws ContractValidationError: "invalid ODCS JSON: …", "ODCS validation failed: …",
// "Varnoth extension validation failed: …" (also when an extension item the schema passes cannot
// be read as its record, such as an integer past 64 bits or 5.0: the gate never fails open) or
// "missing required Varnoth extension: varnoth_dataset_uri".
OdcsContract parse_contract(std::string_view text, bool require_varnoth_ext);

// The top-level customProperties entries named varnoth_… with a value, name to value; a repeated
// name keeps its first position and its last value.
Json extract_varnoth_ext(const Json& document);

struct Semver {
    std::uint32_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const Semver&) const = default;
    std::string to_string() const;
};

// "MAJOR.MINOR.PATCH" of unsigned 32-bit numbers (an optional "+", leading zeros allowed, nothing
// trimmed). Throws InvalidInput "not a semver triple: {}", "bad major", "bad minor" or "bad patch".
Semver parse_semver(std::string_view text);

}  // namespace varnoth::contracts
