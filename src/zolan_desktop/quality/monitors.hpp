// Metric monitors: one number from each enabled monitor's SQL, compared with its threshold; a
// condition that holds records an alert.
#pragma once
#include "memory/rows/contract_monitor_rows.hpp"
#include "quality/pii_tags.hpp"
#include "query_engine/records.hpp"

#include <optional>
#include <string>
#include <vector>

namespace varnoth {
struct AppState;
}

namespace varnoth::quality {

// "Monitor '{name}' fired: value {:.4} {verb} threshold {:.4}"; inf, -inf and NaN as words.
std::string alert_message(const std::string& name, const std::string& condition, double value, double threshold);

// The first cell of the first row as a number: numbers, and strings that read wholly as one.
std::optional<double> observed_value(const QueryResult& result);
bool condition_holds(const std::string& condition, double value, double threshold);

// "Monitor '{name}' could not be checked: {reason}", the reason cut to its first 4 KiB.
std::string unchecked_message(const std::string& name, const std::string& reason);

// Runs every enabled monitor under the sessions' time-out and row cap. A monitor that cannot be
// checked (its query fails, its answer holds no number, its condition is unknown) records an alert
// saying why, without a value. Fails without an active engine when a monitor is enabled, and after
// the run when an alert could not be recorded.
std::vector<memory::AlertEventRow> run_monitors(const AppState& app, const MillisClock& clock = system_millis());

}  // namespace varnoth::quality
