/*
 * Expands the command list into a constant table and finds a name's index by comparing only names
 * of equal length. A command's index is its row position, which other code uses as its key.
 */
#include "dispatch/command_table.hpp"

#include <algorithm>
#include <array>

namespace varnoth {
namespace {

constexpr uint8_t inject_bits(int bits) { return static_cast<uint8_t>(bits); }

constexpr std::array<CommandSpec, kCommandCount> kTable = {{
#define VARNOTH_COMMAND(name, subsystem, mode, inject, page_invokes) \
    {#name, subsystem, CommandMode::mode, inject_bits(inject), page_invokes},
#include "dispatch/command_list.inc"
#undef VARNOTH_COMMAND
}};

constexpr size_t kMinNameLength = 5;
constexpr size_t kMaxNameLength = 46;

// Table indices grouped by name length, so a lookup compares only names of the same length.
struct LengthIndex {
    // The extra element makes length 46 a valid index. The constructor does not check lengths, so
    // a longer name in the list needs a larger kMaxNameLength.
    std::array<std::vector<uint16_t>, kMaxNameLength + 1> by_length;

    LengthIndex() {
        for (size_t i = 0; i < kTable.size(); ++i) by_length[kTable[i].name.size()].push_back(static_cast<uint16_t>(i));
    }
};

const LengthIndex& length_index() {
    // Built on the first lookup; C++ makes this initialisation safe across threads.
    static const LengthIndex index;
    return index;
}

}  // namespace

std::span<const CommandSpec> command_table() { return kTable; }

std::optional<size_t> find_command(std::string_view name) {
    if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return std::nullopt;
    for (uint16_t i : length_index().by_length[name.size()])
        if (kTable[i].name == name) return i;
    return std::nullopt;
}

}  // namespace varnoth
