/*
 * Writes log lines to stderr when their level passes a filter held for the whole process. The
 * filter text becomes one global level plus levels for target prefixes, and the longest matching
 * prefix decides. Installing and consulting the filter both take g_mutex; if nothing was installed
 * before the first check, that check installs the default.
 */
#include "common/log.hpp"

#include "common/time.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::log {
namespace {

struct Directive {
    std::string target;  // empty: global
    Level level;
};

struct Filter {
    Level global = Level::Info;
    std::vector<Directive> targets;
};

std::mutex g_mutex;
bool g_installed = false;

// Never destroyed: a task on a spare thread (a request sent aside) may still log while the process
// exits and destroys its other statics.
Filter& installed_filter() {
    static Filter* const kept = new Filter;
    return *kept;
}

std::optional<Level> parse_level(std::string_view s) {
    // Names match exactly, in lower case.
    if (s == "trace") return Level::Trace;
    if (s == "debug") return Level::Debug;
    if (s == "info") return Level::Info;
    if (s == "warn") return Level::Warn;
    if (s == "error") return Level::Error;
    if (s == "off") return Level::Off;
    return std::nullopt;
}

bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    // The cast is needed because isalnum is undefined for negative char values.
    for (char c : t)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.'))
            return false;
    return true;
}

// `warn,net=debug` gives global Warn and Debug for `net`. Empty parts are skipped and a later
// global level replaces an earlier one, but a single bad part rejects the whole text, as does text
// with no parts at all.
std::optional<Filter> parse_filter(std::string_view text) {
    Filter f;
    bool any = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string_view part = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (!part.empty()) {
            size_t eq = part.find('=');
            if (eq == std::string_view::npos) {
                // A level name wins over a target of the same name, so a target called `info` has
                // to be written `info=debug`.
                auto lvl = parse_level(part);
                if (lvl) {
                    f.global = *lvl;
                } else if (valid_target(part)) {
                    f.targets.push_back({std::string(part), Level::Trace});  // bare target: everything
                } else {
                    return std::nullopt;
                }
            } else {
                auto target = part.substr(0, eq);
                auto lvl = parse_level(part.substr(eq + 1));
                if (!lvl || !valid_target(target)) return std::nullopt;
                f.targets.push_back({std::string(target), *lvl});
            }
            any = true;
        }
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    if (!any) return std::nullopt;
    return f;
}

// Names are padded to five characters so that targets line up.
const char* level_name(Level l) {
    switch (l) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return " INFO";
        case Level::Warn: return " WARN";
        case Level::Error: return "ERROR";
        case Level::Off: return "  OFF";
    }
    return "";
}

Level level_for(const Filter& f, std::string_view target) {
    const Directive* best = nullptr;
    for (const auto& d : f.targets) {
        // With `net=warn,net::http=debug`, the target `net::http::client` gets Debug and
        // `net::dns` gets Warn. Between equal prefixes the first one stays.
        if (target.substr(0, d.target.size()) == d.target && (!best || d.target.size() > best->target.size()))
            best = &d;
    }
    return best ? best->level : f.global;
}

}  // namespace

bool init_with(std::string_view filter) {
    auto parsed = parse_filter(filter);
    std::lock_guard lock(g_mutex);
    // kDefaultFilter must itself parse, because its result is dereferenced unchecked. The returned
    // false tells the caller that the default took the place of the given text.
    installed_filter() = parsed ? *parsed : *parse_filter(kDefaultFilter);
    g_installed = true;
    return parsed.has_value();
}

void init() {
    const char* env = std::getenv("VARNOTH_LOG");
    init_with(env ? std::string_view(env) : kDefaultFilter);
}

bool enabled(Level level, std::string_view target) {
    // Without this, a message at Off would pass a filter set to Off, since the comparison below
    // accepts equal levels.
    if (level == Level::Off) return false;
    std::lock_guard lock(g_mutex);
    if (!g_installed) {
        installed_filter() = *parse_filter(kDefaultFilter);
        g_installed = true;
    }
    return level >= level_for(installed_filter(), target);
}

void write(Level level, std::string_view target, std::string_view message) {
    // enabled() releases the mutex before returning, so formatting and output run outside it.
    if (!enabled(level, target)) return;
    std::string line = time::now_rfc3339_millis();
    line += ' ';
    line += level_name(level);
    line += ' ';
    line += target;
    line += ": ";
    line += message;
    line += '\n';
    // The line goes out in one call, newline included, so that output of other threads does not
    // land between its parts.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace varnoth::log
