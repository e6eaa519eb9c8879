#include "dispatch/command_registry.hpp"

#include "dispatch/command_table.hpp"

#include <stdexcept>
#include <string>

namespace varnoth {

CommandRegistry::CommandRegistry() : handlers_(kCommandCount), own_thread_(kCommandCount, false) {}

void CommandRegistry::add(std::string_view name, CommandHandler handler) {
    auto index = find_command(name);
    if (!index) throw std::logic_error("cannot register `" + std::string(name) + "`: not in the command table");
    if (handlers_[*index]) throw std::logic_error("command `" + std::string(name) + "` registered twice");
    if (!handler) throw std::logic_error("command `" + std::string(name) + "` registered without a handler");
    handlers_[*index] = std::move(handler);
}

void CommandRegistry::add_on_own_thread(std::string_view name, CommandHandler handler) {
    auto index = find_command(name);
    // A synchronous command runs on the event-loop thread whatever is asked here.
    if (index && command_table()[*index].mode != CommandMode::Async)
        throw std::logic_error("command `" + std::string(name) + "` is synchronous: it cannot run on its own thread");
    add(name, std::move(handler));
    own_thread_[*index] = true;
}

bool CommandRegistry::runs_on_own_thread(size_t index) const { return index < own_thread_.size() && own_thread_[index]; }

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
