#include "common/time.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace varnoth::time {
namespace {

std::string format(int64_t secs, const char* fmt) {
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
    return std::string(buf, n);
}

}  // namespace

int64_t now_unix_ms() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return ms < 0 ? 0 : ms;
}

int64_t now_unix_secs() { return now_unix_ms() / 1000; }

std::string format_rfc3339(int64_t unix_secs) { return format(unix_secs, "%Y-%m-%dT%H:%M:%SZ"); }
std::string format_sqlite(int64_t unix_secs) { return format(unix_secs, "%Y-%m-%d %H:%M:%S"); }

std::string now_rfc3339() { return format_rfc3339(now_unix_secs()); }
std::string now_sqlite() { return format_sqlite(now_unix_secs()); }

std::string now_rfc3339_millis() {
    int64_t ms = now_unix_ms();
    std::string s = format(ms / 1000, "%Y-%m-%dT%H:%M:%S");
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03dZ", static_cast<int>(ms % 1000));
    return s + frac;
}

}  // namespace varnoth::time
