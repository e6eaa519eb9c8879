// The two timestamp texts of identity_sessions: RFC 3339 in UTC ("+00:00", a fraction of 3, 6
// or 9 digits only when needed) as this subsystem writes it, and SQLite's CURRENT_TIMESTAMP form.
#pragma once
#include "identity/oidc/oidc_config.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth::oidc {

std::string format_rfc3339(TimePoint t);
// RFC 3339 with any offset, else "%Y-%m-%d %H:%M:%S" read as UTC; nothing for anything else.
std::optional<TimePoint> parse_timestamp(std::string_view text);

}  // namespace varnoth::oidc
