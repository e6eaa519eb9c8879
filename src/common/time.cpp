/*
 * Turns clock readings and epoch numbers into UTC text, and reads RFC 3339 text back into
 * milliseconds. The plain formatters share one strftime helper, while the offset form checks its
 * range and does its calendar arithmetic with std::chrono. Parsing uses fixed positions up to the
 * seconds, then an optional fraction, then a zone that must end the text.
 */
#include "common/time.hpp"

#include "common/error.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace varnoth::time {
namespace {

// gmtime_r keeps the result in UTC and writes to a local tm, so concurrent calls share no buffer.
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
    // A clock set before 1970 reads as 0, which also keeps the millisecond remainder in
    // now_rfc3339_millis from going negative.
    return ms < 0 ? 0 : ms;
}

int64_t now_unix_secs() { return now_unix_ms() / 1000; }

std::string format_rfc3339(int64_t unix_secs) { return format(unix_secs, "%Y-%m-%dT%H:%M:%SZ"); }
std::string format_sqlite(int64_t unix_secs) { return format(unix_secs, "%Y-%m-%d %H:%M:%S"); }

std::string now_rfc3339() { return format_rfc3339(now_unix_secs()); }
std::string now_sqlite() { return format_sqlite(now_unix_secs()); }

std::string now_rfc3339_millis() {
    // One reading supplies both the seconds and the fraction; two could fall on either side of a
    // second and pair the wrong values.
    int64_t ms = now_unix_ms();
    std::string s = format(ms / 1000, "%Y-%m-%dT%H:%M:%S");
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03dZ", static_cast<int>(ms % 1000));
    return s + frac;
}

Instant now_instant() {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    int64_t secs = ns / 1'000'000'000, rest = ns % 1'000'000'000;
    // Division truncates toward zero, so before 1970 the remainder is negative and borrows a
    // second: -1 ns becomes -1 s and 999,999,999 ns.
    if (rest < 0) --secs, rest += 1'000'000'000;
    return {secs, static_cast<uint32_t>(rest)};
}

std::string format_rfc3339_offset(Instant at) {
    constexpr int64_t kFirst = -62'167'219'200;  // 0000-01-01T00:00:00
    constexpr int64_t kLast = 253'402'300'799;   // 9999-12-31T23:59:59
    if (at.secs < kFirst || at.secs > kLast || at.nanos > 999'999'999)
        throw InvalidInput("time is outside the supported date range (years 0000 to 9999)");
    using namespace std::chrono;
    const sys_seconds point{seconds{at.secs}};
    // floor rounds down for negative times too: -1 s falls on 1969-12-31, leaving 23:59:59 as the
    // time of day.
    const auto day = floor<days>(point);
    const year_month_day ymd{day};
    const hh_mm_ss hms{point - day};
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    std::string out = buf;
    if (at.nanos != 0) {
        char frac[16];
        // Digits come in groups of three: 120,000,000 gives ".120", 5,000 gives ".000005" and
        // 1,500 gives ".000001500".
        if (at.nanos % 1'000'000 == 0) std::snprintf(frac, sizeof frac, ".%03u", at.nanos / 1'000'000);
        else if (at.nanos % 1'000 == 0) std::snprintf(frac, sizeof frac, ".%06u", at.nanos / 1'000);
        else std::snprintf(frac, sizeof frac, ".%09u", at.nanos);
        out += frac;
    }
    return out + "+00:00";
}

std::optional<int64_t> parse_rfc3339_ms(std::string_view text) {
    // Reads a fixed-width field; it yields nothing when the field runs past the end or from_chars
    // stops early, as on "1x".
    auto number = [&](size_t at, size_t digits) -> std::optional<int> {
        int value = 0;
        if (at + digits > text.size()) return std::nullopt;
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + digits, value);
        if (ec != std::errc() || end != text.data() + at + digits) return std::nullopt;
        return value;
    };
    // Twenty characters is the shortest form, 19 up to the seconds plus a "Z". Testing the length
    // first keeps the fixed indexes in bounds.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    size_t at = 19;
    int64_t millis = 0;
    if (at < text.size() && text[at] == '.') {
        size_t digits = 0;
        // Digits past the third are consumed but dropped, not rounded: ".1239" gives 123.
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
            if (digits < 3) millis = millis * 10 + (text[at] - '0');
        if (digits == 0) return std::nullopt;
        // Shorter fractions are scaled up, so ".5" gives 500.
        for (; digits < 3; ++digits) millis *= 10;
    }
    int64_t offset_minutes = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
        const auto oh = number(at + 1, 2), om = number(at + 4, 2);
        if (!oh || !om) return std::nullopt;
        // "+02:00" gives 120 and "-02:00" gives -120; the sum below subtracts this to get back to
        // UTC.
        offset_minutes = (text[at] == '-' ? -1 : 1) * (*oh * 60 + *om);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // The date check refuses days such as 30 February. Second 60 is allowed for leap seconds and
    // counts as second 0 of the next minute.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    const int64_t days = sys_days(date).time_since_epoch().count();
    // 1970-01-01T02:00:01+02:00 gives 0 + 7200 + 1 - 7200 = 1 s, returned as 1000.
    const int64_t secs = days * 86400 + *hour * 3600 + *minute * 60 + *second - offset_minutes * 60;
    return secs * 1000 + millis;
}

}  // namespace varnoth::time
