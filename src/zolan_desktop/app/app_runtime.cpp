/*
 * Assembles the process's shared objects and works out where per-user data lives. State is created
 * first, the registry is filled next, and the dispatcher comes last because it is given all of
 * them together with the worker pool.
 */
#include "app/app_runtime.hpp"

#include "common/worker_pool.hpp"
#include "llm/llm_state.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace varnoth {
namespace {

constexpr const char* kApplicationId = "dev.varnoth.desktop";

std::optional<std::string> env_path(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to the empty string counts as unset, so an empty HOME still falls through to
    // the password database.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// HOME, or the password database's entry for this user when HOME is unset.
std::optional<std::string> home_dir() {
    if (auto home = env_path("HOME")) return home;
    // The entry lives in storage that a later lookup may overwrite, so the directory is copied out
    // at once.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
    return std::nullopt;
}

}  // namespace

std::filesystem::path default_data_dir() {
    // XDG says relative values are to be ignored.
    if (auto xdg = env_path("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg) / kApplicationId;
    if (auto home = home_dir()) return std::filesystem::path(*home) / ".local" / "share" / kApplicationId;
    return ".";
}

std::unique_ptr<AppRuntime> build_app_runtime(EventSink* events) {
    return build_app_runtime(events, std::make_shared<LlmState>());
}

std::unique_ptr<AppRuntime> build_app_runtime(EventSink* events, std::shared_ptr<LlmState> llm) {
    auto runtime = std::make_unique<AppRuntime>();
    runtime->llm = std::move(llm);
    runtime->app = AppState::create();
    runtime->registry = std::make_unique<CommandRegistry>();
    register_all_commands(*runtime->registry);
    // These are plain pointers that keep nothing alive. AppRuntime declares the dispatcher last,
    // so it is destroyed before the objects it was given.
    CommandContext context{runtime->app.get(), runtime->llm.get(), events};
    runtime->dispatcher = std::make_unique<Dispatcher>(*runtime->registry, context, runtime_pool());
    return runtime;
}

}  // namespace varnoth
