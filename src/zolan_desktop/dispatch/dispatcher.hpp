// dispatch_command: matches a command name, decodes its arguments from the page's JSON object and
// runs its handler — synchronous commands inline, the rest as tasks on the worker pool (or on a
// thread of their own where the registry says so). Replies arrive in the order handlers finish.
#pragma once
#include "dispatch/command_context.hpp"

#include <functional>
#include <string>

namespace varnoth {

class CommandRegistry;
class WorkerPool;

struct Payload {
    std::string text;        // the page's argument object as JSON text
    bool is_bytes = false;   // the shell carried raw bytes instead
};

// Called exactly once per dispatched invocation. ok: `body` is the answer as JSON text;
// otherwise `body` is the rejection message (plain text), or kValueRejectionMark and the JSON
// text of the value a handler rejected with (ValueRejection).
using Reply = std::function<void(bool ok, std::string body)>;

// Asynchronous invocations run after dispatch_command returns and refer back to the dispatcher,
// its registry and the context objects: keep all of them alive until the process exits.
class Dispatcher {
public:
    Dispatcher(const CommandRegistry& registry, CommandContext context, WorkerPool& pool);

    // False when the name is not one of the 393 (the invocation is dropped; the shell answers
    // not_found_message(name)).
    bool dispatch_command(const std::string& name, Payload payload, Reply reply) const;

    // Convenience for the shell and tests: dispatches, answering unknown names itself.
    void invoke(const std::string& name, Payload payload, Reply reply) const;

    static std::string not_found_message(const std::string& name);

private:
    void run(size_t index, const std::string& name, const Payload& payload, const Reply& reply) const;

    const CommandRegistry& registry_;
    CommandContext context_;
    WorkerPool& pool_;
};

}  // namespace varnoth
