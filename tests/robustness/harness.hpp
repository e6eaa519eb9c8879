// Hostile calls to every command that has a handler (of either form), each command's calls in a
// forked child of its own so that a crash or a hang names the command. Every call must be
// answered, in the system's own words (no library exception text), without a planted secret; the
// child's log must hold no secret either; nothing new may appear in the system temporary folder or
// the build tree.
#pragma once
#include "dispatch/command_registry.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace varnoth::robustness {

class Workbench;

struct HarnessOptions {
    // Fills the registry the commands are taken from (the application's, or a test's).
    std::function<void(CommandRegistry&)> register_commands = register_all_commands;
    // A call unanswered this long fails with its command's name.
    std::chrono::seconds hang_limit{60};
    // Children running at once.
    int parallel = 2;
};

struct HarnessReport {
    std::vector<std::string> failures;  // "command `x`: what went wrong (payload …)"
    std::vector<std::string> skipped;   // "command `x`: why"
    std::vector<std::string> notes;     // checks this machine could not make
    size_t commands = 0;
    size_t calls = 0;
};

HarnessReport run_harness(const Workbench& bench, const HarnessOptions& options);

// The build tree the checks watch, and the folder the test's workbench goes in: where this binary
// was built, unless VARNOTH_ROBUSTNESS_BUILD_TREE and VARNOTH_ROBUSTNESS_WORK name others (a copy
// of the binary run from another folder).
std::filesystem::path watched_build_tree();
std::filesystem::path work_parent();

// fork() after flushing the standard streams, so that a child never writes the parent's buffered
// output a second time.
pid_t fork_flushed();

// Runs `body` in a forked child; its return value is the child's exit status. Returns the status,
// or -signal when the child died of a signal.
int run_in_child(const std::function<int()>& body);
// Runs `body` in a forked child and returns the text it produced, or what ended the child early.
std::string text_from_child(const std::function<std::string()>& body);

}  // namespace varnoth::robustness
