/*
 * Converts between text and TimePoint, a count of nanoseconds since 1970 in UTC. Parsing reads
 * digits and separators through a shared position, checks the fields against the calendar, and
 * only then computes the time with integer arithmetic; the process's time zone plays no part. Both
 * parsers demand that the whole text is used up. Formatting splits the count into seconds and a
 * non-negative nanosecond remainder before it prints.
 */
#include "identity/oidc/timestamps.hpp"

#include <cstdio>
#include <ctime>

namespace varnoth::oidc {

namespace {

using namespace std::chrono;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that the leap day falls at the end of the year; January and
    // February therefore belong to the year before. For 1970-01-01 this gives y = 1969, era 4, yoe
    // 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Integer division truncates towards zero, so a negative year is shifted by 399 to round down:
    // January of year 0 becomes y = -1, era -1 and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, because it indexes the table directly.
unsigned days_in_month(int y, unsigned m) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` digits at `pos`.
bool digits(std::string_view s, size_t& pos, size_t count, int& out) {
    // A failure leaves pos where it was, but out may already hold part of the number.
    if (pos + count > s.size()) return false;
    out = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool literal(std::string_view s, size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The month is tested before days_in_month is called, since && stops at the first failure and a
// month of 0 or 13 would index outside the table. Second 60 is let through for leap seconds;
// to_time carries it, so 23:59:60 becomes 00:00:00 of the next day.
bool valid(const Fields& f) {
    return f.month >= 1 && f.month <= 12 && f.day >= 1 &&
           f.day <= static_cast<int>(days_in_month(f.year, static_cast<unsigned>(f.month))) && f.hour <= 23 &&
           f.minute <= 59 && f.second <= 60;
}

// The offset is subtracted because local time is ahead of UTC by that amount: 12:00 at +02:00
// (7200 seconds) is 10:00 UTC.
TimePoint to_time(const Fields& f, std::int64_t nanos, std::int64_t offset_seconds) {
    std::int64_t secs = days_from_civil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) * 86400 +
                        f.hour * 3600 + f.minute * 60 + f.second - offset_seconds;
    return TimePoint(nanoseconds(secs * 1000000000LL + nanos));
}

// date "T" time [fraction] ("Z" | ±hh:mm)
std::optional<TimePoint> parse_rfc3339(std::string_view s) {
    Fields f;
    size_t p = 0;
    if (!(digits(s, p, 4, f.year) && literal(s, p, '-') && digits(s, p, 2, f.month) && literal(s, p, '-') &&
          digits(s, p, 2, f.day)))
        return std::nullopt;
    if (p >= s.size() || (s[p] != 'T' && s[p] != 't' && s[p] != ' ')) return std::nullopt;
    ++p;
    if (!(digits(s, p, 2, f.hour) && literal(s, p, ':') && digits(s, p, 2, f.minute) && literal(s, p, ':') &&
          digits(s, p, 2, f.second)))
        return std::nullopt;
    std::int64_t nanos = 0;
    if (p < s.size() && s[p] == '.') {
        ++p;
        size_t count = 0;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
            // Digits after the ninth are consumed but dropped, so a longer fraction is cut and not
            // rounded.
            if (count < 9) nanos = nanos * 10 + (s[p] - '0');
            ++count;
            ++p;
        }
        if (count == 0) return std::nullopt;
        // Scales a short fraction to nanoseconds: ".5" arrives as 5 with count 1 and is multiplied
        // by ten eight times, giving 500000000.
        for (size_t i = count; i < 9; ++i) nanos *= 10;
    }
    std::int64_t offset = 0;
    if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
        ++p;
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        int sign = s[p] == '-' ? -1 : 1;
        ++p;
        int oh = 0, om = 0;
        if (!(digits(s, p, 2, oh) && literal(s, p, ':') && digits(s, p, 2, om)) || oh > 23 || om > 59)
            return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    } else {
        // A time without Z or an offset is refused here, which is what sends SQLite's form on to
        // parse_sqlite.
        return std::nullopt;
    }
    if (p != s.size() || !valid(f)) return std::nullopt;
    return to_time(f, nanos, offset);
}

std::optional<TimePoint> parse_sqlite(std::string_view s) {
    Fields f;
    size_t p = 0;
    if (!(digits(s, p, 4, f.year) && literal(s, p, '-') && digits(s, p, 2, f.month) && literal(s, p, '-') &&
          digits(s, p, 2, f.day) && literal(s, p, ' ') && digits(s, p, 2, f.hour) && literal(s, p, ':') &&
          digits(s, p, 2, f.minute) && literal(s, p, ':') && digits(s, p, 2, f.second)))
        return std::nullopt;
    if (p != s.size() || !valid(f)) return std::nullopt;
    return to_time(f, 0, 0);
}

}  // namespace

std::string format_rfc3339(TimePoint t) {
    const std::int64_t total = t.time_since_epoch().count();
    std::int64_t secs = total / 1000000000LL;
    std::int64_t nanos = total % 1000000000LL;
    // Division truncates towards zero, so a time before 1970 can leave a negative remainder. One
    // nanosecond before the epoch gives secs 0 and nanos -1, corrected to -1 and 999999999 and
    // printed as 1969-12-31T23:59:59.999999999.
    if (nanos < 0) {
        nanos += 1000000000LL;
        secs -= 1;
    }
    std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out = buf;
    if (nanos != 0) {
        char frac[16];
        // The shortest exact width is used, so the coarser test comes first: 500000000 prints as
        // .500, 250000 as .000250 and 1500 as .000001500.
        if (nanos % 1000000 == 0)
            std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(nanos / 1000000));
        else if (nanos % 1000 == 0)
            std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(nanos / 1000));
        else
            std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
        out += frac;
    }
    return out + "+00:00";
}

std::optional<TimePoint> parse_timestamp(std::string_view text) {
    if (auto t = parse_rfc3339(text)) return t;
    return parse_sqlite(text);
}

}  // namespace varnoth::oidc
