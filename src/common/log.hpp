// Plain log lines on stderr: "<time> <LEVEL> <target>: <message>", filtered by VARNOTH_LOG.
//
// The filter is a comma-separated list of directives: a bare level sets the global level, and
// "target=level" sets the level of every target that starts with that prefix (the longest prefix
// wins). Levels: trace, debug, info, warn, error, off. A filter that does not parse as a whole is
// replaced by the default one.
#pragma once
#include <string>
#include <string_view>

namespace varnoth::log {

enum class Level { Trace = 0, Debug, Info, Warn, Error, Off };

// Default: the application at info, noisy libraries at warn.
inline constexpr std::string_view kDefaultFilter =
    "info,zolan_desktop=info,zolan_index=info,shell=warn,sqlite=warn,http_client=warn,http=warn";

// Installs the filter from VARNOTH_LOG (or the default). Safe to call more than once.
void init();
// Installs an explicit filter; returns false (and installs the default) when it does not parse.
bool init_with(std::string_view filter);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

inline void trace(std::string_view t, std::string_view m) { write(Level::Trace, t, m); }
inline void debug(std::string_view t, std::string_view m) { write(Level::Debug, t, m); }
inline void info(std::string_view t, std::string_view m) { write(Level::Info, t, m); }
inline void warn(std::string_view t, std::string_view m) { write(Level::Warn, t, m); }
inline void error(std::string_view t, std::string_view m) { write(Level::Error, t, m); }

}  // namespace varnoth::log
