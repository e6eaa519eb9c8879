// The start-up task: opens the knowledge base in the background, removes expired dry-run
// artifacts, moves the secrets and REST profile keys older versions left in the clear, publishes
// the knowledge base in AppState, then starts the background services.
#pragma once
#include <filesystem>
#include <thread>

namespace varnoth {

struct AppState;

// Runs the whole task on the calling thread (tests call it directly).
void run_startup_task(AppState& app, const std::filesystem::path& data_dir);

// Spawns run_startup_task on its own detached thread; nothing waits for it.
void spawn_startup_task(AppState& app, std::filesystem::path data_dir);

}  // namespace varnoth
