// Handlers by command name. Every name of the command table has a slot; a slot without a handler
// answers "Command {name} is not available in this build".
//
// Each feature registers its handlers from one function in commands/ (see register_all.cpp):
//   registry.add("greet", [](const CommandContext&, const Args& a) -> Json { ... });
#pragma once
#include "common/json.hpp"
#include "dispatch/command_context.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

class Args;

using CommandHandler = std::function<Json(const CommandContext&, const Args&)>;
// A handler that writes its answer's JSON text itself, for answers too large to build as a tree
// first (a query result of thousands of rows).
using TextCommandHandler = std::function<std::string(const CommandContext&, const Args&)>;

class CommandRegistry {
public:
    CommandRegistry();

    // Throws std::logic_error for a name outside the command table or registered twice.
    void add(std::string_view name, CommandHandler handler);
    // For an asynchronous command that waits on a person for minutes (the browser sign-in): each
    // call runs on a thread of its own, so it never holds one of the shared pool's workers.
    void add_on_own_thread(std::string_view name, CommandHandler handler);
    void add_text(std::string_view name, TextCommandHandler handler);

    // nullptr when the command has no handler of that form in this build.
    const CommandHandler* handler(size_t index) const;
    const TextCommandHandler* text_handler(size_t index) const;
    // True when the command has a handler of either form.
    bool has_handler(size_t index) const;
    size_t built_count() const;
    bool runs_on_own_thread(size_t index) const;

private:
    std::vector<CommandHandler> handlers_;
    std::vector<TextCommandHandler> text_handlers_;
    std::vector<bool> own_thread_;
};

// Fills the registry with every built handler.
void register_all_commands(CommandRegistry& registry);

}  // namespace varnoth
