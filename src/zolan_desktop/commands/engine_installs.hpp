// Commands that install an engine tell every page of it once they succeed, with the analytical
// session's new epoch: a page that did not ask for the install (one reloaded while it was out, or
// another client's) learns that the engine changed and reads the session again.
#pragma once
#include "dispatch/command_registry.hpp"

namespace varnoth {

inline constexpr const char* kEngineInstalledEvent = "zolan://engine_installed";

// `install` as a handler that emits kEngineInstalledEvent {"epoch"} after it answers.
CommandHandler announcing_install(CommandHandler install);

}  // namespace varnoth
