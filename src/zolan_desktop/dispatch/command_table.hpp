// The fixed table of the back end's 393 command names: mode and injected objects per row.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace varnoth {

enum class CommandMode : uint8_t { Sync, Async };

// Which shared objects the shell hands to a handler (the page never sends them).
enum Inject : uint8_t {
    kInjectNone = 0,
    kInjectAppState = 1,
    kInjectLlmState = 2,
    kInjectAppHandle = 4,
    kInjectWindow = 8,
};

struct CommandSpec {
    std::string_view name;
    uint8_t subsystem;
    CommandMode mode;
    uint8_t inject;
    bool page_invokes;
};

inline constexpr size_t kCommandCount = 393;

std::span<const CommandSpec> command_table();
// Exact, case-sensitive lookup; the index into command_table() or nullopt.
std::optional<size_t> find_command(std::string_view name);

}  // namespace varnoth
