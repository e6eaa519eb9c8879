// The process's shared objects, built the way `run` builds them: LlmState, AppState, the command
// registry and the dispatcher. The window (shell/) wraps this; benchmarks and tests use it bare.
#pragma once
#include "app/app_state.hpp"
#include "dispatch/command_registry.hpp"
#include "dispatch/dispatcher.hpp"

#include <filesystem>
#include <memory>

namespace varnoth {

class LlmState;
class EventSink;

struct AppRuntime {
    std::shared_ptr<LlmState> llm;
    std::unique_ptr<AppState> app;
    std::unique_ptr<CommandRegistry> registry;
    std::unique_ptr<Dispatcher> dispatcher;
};

// Builds LlmState (reads the LLM settings file), AppState, registers every handler and creates
// the dispatcher. `events` may be null (events are then dropped).
std::unique_ptr<AppRuntime> build_app_runtime(EventSink* events);
// The same around an LlmState prepared by the caller (tests point its endpoints at fakes).
std::unique_ptr<AppRuntime> build_app_runtime(EventSink* events, std::shared_ptr<LlmState> llm);

// The per-user data directory: $XDG_DATA_HOME (or ~/.local/share) joined with the application
// identifier; "." when no home directory can be resolved.
std::filesystem::path default_data_dir();

}  // namespace varnoth
