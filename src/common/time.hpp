// Clock readings in the text forms the stored rows use.
#pragma once
#include <cstdint>
#include <string>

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

}  // namespace varnoth::time
