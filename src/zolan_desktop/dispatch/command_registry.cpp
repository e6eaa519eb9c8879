/*
 * Stores handlers in parallel vectors indexed by a command's position in the command table, so the
 * name is resolved once and later reads use the number. Registration throws on misuse, while the
 * getters answer null or false for an index out of range. Nothing here locks, so registration must
 * be finished before other threads read.
 */
#include "dispatch/command_registry.hpp"

#include "dispatch/command_table.hpp"

#include <stdexcept>
#include <string>

namespace varnoth {

// The vectors get their full size here and never grow, so pointers returned by the getters stay
// valid as long as the registry. An empty std::function marks a free slot.
CommandRegistry::CommandRegistry()
    : handlers_(kCommandCount), text_handlers_(kCommandCount), own_thread_(kCommandCount, false) {}

namespace {

// The command's slot; throws for a name outside the table, a slot already filled or no handler.
size_t free_slot(std::string_view name, bool taken, bool has_handler) {
    // The name is checked first because slot_taken also answers false for an unknown name.
    auto index = find_command(name);
    if (!index) throw std::logic_error("cannot register `" + std::string(name) + "`: not in the command table");
    if (taken) throw std::logic_error("command `" + std::string(name) + "` registered twice");
    if (!has_handler) throw std::logic_error("command `" + std::string(name) + "` registered without a handler");
    return *index;
}

bool slot_taken(const std::vector<CommandHandler>& json, const std::vector<TextCommandHandler>& text,
                std::string_view name) {
    auto index = find_command(name);
    // Either form fills the slot, so a command cannot have both a JSON and a text handler.
    return index && (json[*index] || text[*index]);
}

}  // namespace

void CommandRegistry::add(std::string_view name, CommandHandler handler) {
    const bool has_handler = static_cast<bool>(handler);
    // All checks run before the handler is moved in, so a refused registration changes nothing.
    size_t index = free_slot(name, slot_taken(handlers_, text_handlers_, name), has_handler);
    handlers_[index] = std::move(handler);
}

void CommandRegistry::add_text(std::string_view name, TextCommandHandler handler) {
    const bool has_handler = static_cast<bool>(handler);
    size_t index = free_slot(name, slot_taken(handlers_, text_handlers_, name), has_handler);
    text_handlers_[index] = std::move(handler);
}

void CommandRegistry::add_on_own_thread(std::string_view name, CommandHandler handler) {
    auto index = find_command(name);
    // A synchronous command runs on the event-loop thread whatever is asked here.
    if (index && command_table()[*index].mode != CommandMode::Async)
        throw std::logic_error("command `" + std::string(name) + "` is synchronous: it cannot run on its own thread");
    // An unknown name skips the mode check above and throws here, so *index is set on the next
    // line. The flag follows add so that a refused registration leaves it false.
    add(name, std::move(handler));
    own_thread_[*index] = true;
}

bool CommandRegistry::runs_on_own_thread(size_t index) const { return index < own_thread_.size() && own_thread_[index]; }

const CommandHandler* CommandRegistry::handler(size_t index) const {
    if (index >= handlers_.size() || !handlers_[index]) return nullptr;
    return &handlers_[index];
}

const TextCommandHandler* CommandRegistry::text_handler(size_t index) const {
    if (index >= text_handlers_.size() || !text_handlers_[index]) return nullptr;
    return &text_handlers_[index];
}

bool CommandRegistry::has_handler(size_t index) const { return handler(index) || text_handler(index); }

size_t CommandRegistry::built_count() const {
    size_t n = 0;
    for (size_t i = 0; i < handlers_.size(); ++i)
        if (has_handler(i)) ++n;
    return n;
}

}  // namespace varnoth
