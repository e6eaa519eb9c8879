// A run is bound to the engine install it began on: the SQL its steps write and check is for
// that engine, and its steps reach the data only while that install is the active one. The
// binding is an "engine_bound" event of the run, written with its creation.
#pragma once
#include <optional>
#include <string>

namespace varnoth {

namespace memory {
class Connection;
}

// Writes the run's "engine_bound" event naming `install` (none: not known when it began).
void record_run_engine(memory::Connection& conn, const std::string& run_id, const std::optional<std::string>& install);

// The install the run's first "engine_bound" event names; none when it has no such event (a run
// made before runs were bound) or the event does not read, which binds its steps to no engine.
std::optional<std::string> run_engine_install(memory::Connection& conn, const std::string& run_id);

}  // namespace varnoth
