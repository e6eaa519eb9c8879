// Clock readings in the text forms the stored rows use.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::time {

int64_t now_unix_ms();
int64_t now_unix_secs();
// "2026-12-17T08:31:57Z"
std::string now_rfc3339();
// "2026-12-17T08:31:57.123Z"
std::string now_rfc3339_millis();
// SQLite CURRENT_TIMESTAMP form: "2026-12-17 08:31:57"
std::string now_sqlite();
std::string format_rfc3339(int64_t unix_secs);
std::string format_sqlite(int64_t unix_secs);

// An instant as whole seconds and nanoseconds since the epoch (nanos in 0..999999999).
struct Instant {
    int64_t secs = 0;
    uint32_t nanos = 0;
};
Instant now_instant();
// "2026-12-17T08:31:57+00:00", with ".123", ".123456" or ".123456789" before the offset when the
// fraction is not zero (as few digits as it needs). Throws InvalidInput outside years 0000-9999,
// where the text would no longer sort by time.
std::string format_rfc3339_offset(Instant at);

// Milliseconds since the epoch of an RFC 3339 time ("2026-12-17T08:31:57.123Z", an offset such as
// "+02:00" instead of Z); none for any other text.
std::optional<int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace varnoth::time
