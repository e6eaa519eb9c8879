#include "dispatch/command_registry.hpp"

#include "dispatch/command_table.hpp"

#include <stdexcept>
#include <string>

namespace varnoth {

CommandRegistry::CommandRegistry() : handlers_(kCommandCount) {}

void CommandRegistry::add(std::string_view name, CommandHandler handler) {
    auto index = find_command(name);
    if (!index) throw std::logic_error("cannot register `" + std::string(name) + "`: not in the command table");
    if (handlers_[*index]) throw std::logic_error("command `" + std::string(name) + "` registered twice");
    if (!handler) throw std::logic_error("command `" + std::string(name) + "` registered without a handler");
    handlers_[*index] = std::move(handler);
}

const CommandHandler* CommandRegistry::handler(size_t index) const {
    if (index >= handlers_.size() || !handlers_[index]) return nullptr;
    return &handlers_[index];
}

size_t CommandRegistry::built_count() const {
    size_t n = 0;
    for (const auto& h : handlers_)
        if (h) ++n;
    return n;
}

}  // namespace varnoth
