/*
 * Splits the cron text into fields and tests them against a fixed order of shapes: a minute step,
 * an hour step at minute 0, then hourly, daily and weekly patterns. The first shape that fits
 * decides, and 60 is the answer when none does. A step that is malformed or exceeds 64 bits reads
 * as no step: in the minute field that gives 60 at once, while in the hour field the later
 * patterns are still tried.
 */
#include "runs/cron_interval.hpp"

#include "common/unicode_text.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::runs {

namespace {

// Fields split at runs of Unicode white space.
std::vector<std::string_view> fields_of(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t i = 0, start = 0;
    bool in_field = false;
    while (i < text.size()) {
        const std::size_t at = i;
        const auto cp = text::detail::decode(text, i);
        // Bytes that do not decode count as field text, never as a separator.
        if (!cp) ++i;
        const bool space = cp && text::detail::is_white_space(*cp);
        if (space && in_field) {
            fields.push_back(text.substr(start, at - start));
            in_field = false;
        } else if (!space && !in_field) {
            start = at;
            in_field = true;
        }
    }
    if (in_field) fields.push_back(text.substr(start));
    return fields;
}

// The N of "*/N": an optional sign and ASCII digits, within 64 bits.
std::optional<std::int64_t> step_of(std::string_view field) {
    if (field.size() < 2 || field.substr(0, 2) != "*/") return std::nullopt;
    std::string_view rest = field.substr(2);
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) return std::nullopt;
    for (char c : rest)
        if (c < '0' || c > '9') return std::nullopt;
    // std::from_chars accepts a minus but no plus, so the sign is taken off by hand and only a
    // minus is put back.
    const std::string digits = (negative ? "-" : "") + std::string(rest);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Far beyond any real schedule, and small enough that the tick's "now minus interval" stays a date.
constexpr std::int64_t kMaxMinutes = 10'000LL * 366 * 24 * 60;

}  // namespace

std::int64_t cron_to_interval_minutes(std::string_view cron) {
    const auto f = fields_of(cron);
    if (f.size() < 5) return 60;
    const std::string_view minute = f[0], hour = f[1], day = f[2], month = f[3], weekday = f[4];
    if (minute.size() >= 2 && minute.starts_with("*/")) {
        const auto step = step_of(minute);
        return step ? std::clamp<std::int64_t>(*step, 1, kMaxMinutes) : 60;
    }
    if (minute != "0") return 60;
    if (const auto step = step_of(hour))
        return std::clamp<std::int64_t>(*step, -kMaxMinutes / 60, kMaxMinutes / 60) * 60;
    // Must precede the daily test, which does not look at the hour and would turn "0 * * * *" into
    // 1440.
    if (hour == "*" && day == "*" && month == "*" && weekday == "*") return 60;
    if (day == "*" && month == "*") return weekday == "*" ? 1440 : 10080;
    return 60;
}

}  // namespace varnoth::runs
