#include "commands_status_text.hpp"

#include "dispatch/command_table.hpp"

namespace varnoth {

std::string commands_status_text(const CommandRegistry& registry, bool list_missing) {
    std::string text;
    const auto table = command_table();
    if (list_missing)
        for (size_t i = 0; i < table.size(); ++i)
            if (!registry.has_handler(i)) text.append(table[i].name).append("\n");
    text += "built " + std::to_string(registry.built_count()) + " of " + std::to_string(kCommandCount) + "\n";
    return text;
}

}  // namespace varnoth
