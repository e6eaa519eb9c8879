// Saving, listing and deleting the PII tags of a profile's columns.
#pragma once
#include "quality/pii_classifier.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {
struct AppState;
}

namespace varnoth::quality {

// Milliseconds since the Unix epoch; tests pass a fixed one.
using MillisClock = std::function<std::int64_t()>;
MillisClock system_millis();

// One upsert per tag, in order, under the scan's profile key; the rows as read back.
std::vector<memory::PiiColumnTag> save_pii_scan(const AppState& app, const PiiScanResult& scan,
                                                const MillisClock& clock = system_millis());

}  // namespace varnoth::quality
