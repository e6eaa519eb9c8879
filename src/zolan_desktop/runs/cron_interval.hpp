// How often a schedule's pipeline is due, in whole minutes, from its five-field cron text. The
// reduction is coarse: a step in the minute field, a step in the hour field, and daily or weekly
// patterns at minute 0; every other text gives 60. It never fails.
#pragma once
#include <cstdint>
#include <string_view>

namespace varnoth::runs {

std::int64_t cron_to_interval_minutes(std::string_view cron);

}  // namespace varnoth::runs
