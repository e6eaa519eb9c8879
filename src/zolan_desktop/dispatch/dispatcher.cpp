#include "dispatch/dispatcher.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/worker_pool.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/event_sink.hpp"
#include "dispatch/value_rejection.hpp"

#include <nlohmann/json.hpp>

#include <system_error>
#include <thread>

namespace varnoth {
namespace {

constexpr std::string_view kLogTarget = "zolan_desktop::dispatch";

// Stands in when the runtime was built without a page to emit to (tests, benchmarks).
class DroppedEvents : public EventSink {
public:
    void emit(std::string_view, const Json&) override {}
};

DroppedEvents g_dropped_events;

struct Outcome {
    bool ok;
    std::string body;
};

// The shell hands over the argument object as text; an empty text means no arguments. Text that is
// not JSON fails the first key the handler reads, like any argument that does not decode.
Args decode_args(const std::string& name, const Payload& payload) {
    if (payload.is_bytes || payload.text.empty()) return Args(name, Json::object(), payload.is_bytes);
    try {
        return Args(name, parse_json_text(payload.text), false, payload.text);
    } catch (const JsonSyntaxError& e) {
        return Args::unreadable(name, e.what());
    }
}

// Every object the table says the handler receives must be there; the page never supplies them.
std::optional<std::string> missing_injection(const CommandSpec& spec, const CommandContext& context) {
    if ((spec.inject & kInjectAppState) && !context.app) return "AppState";
    if ((spec.inject & kInjectLlmState) && !context.llm) return "LlmState";
    return std::nullopt;
}

}  // namespace

Dispatcher::Dispatcher(const CommandRegistry& registry, CommandContext context, WorkerPool& pool)
    : registry_(registry), context_(context), pool_(pool) {
    if (!context_.events) context_.events = &g_dropped_events;
}

std::string Dispatcher::not_found_message(const std::string& name) { return "Command " + name + " not found"; }

bool Dispatcher::dispatch_command(const std::string& name, Payload payload, Reply reply) const {
    auto index = find_command(name);
    if (!index) return false;
    if (command_table()[*index].mode == CommandMode::Sync) {
        run(*index, name, payload, reply);
        return true;
    }
    // The event-loop thread only matches the name; parsing and the handler run on the pool, or on
    // a thread of their own for the few commands that wait for minutes.
    std::function<void()> task = [this, index = *index, name, payload = std::move(payload),
                                  reply = std::move(reply)] { run(index, name, payload, reply); };
    if (registry_.runs_on_own_thread(*index)) {
        try {
            std::thread(task).detach();
            return true;
        } catch (const std::system_error& e) {
            log::warn(kLogTarget, "command " + name + " could not start its own thread (" + e.what() +
                                      "); running it on the pool");
        }
    }
    pool_.post(std::move(task));
    return true;
}

void Dispatcher::invoke(const std::string& name, Payload payload, Reply reply) const {
    // dispatch_command consumes the reply only when it knows the name.
    Reply fallback = reply;
    if (!dispatch_command(name, std::move(payload), std::move(reply))) fallback(false, not_found_message(name));
}

void Dispatcher::run(size_t index, const std::string& name, const Payload& payload, const Reply& reply) const {
    Outcome outcome{false, {}};
    // The decoded arguments and the handler's value are freed after the reply: the caller waits for
    // the answer, not for the frees of a large answer's tree.
    std::optional<Args> args;
    Json value;
    try {
        const CommandHandler* handler = registry_.handler(index);
        const TextCommandHandler* text_handler = registry_.text_handler(index);
        if (!handler && !text_handler) throw NotReady("Command " + name + " is not available in this build");
        if (auto missing = missing_injection(command_table()[index], context_))
            throw Error("state not managed for field `" + *missing + "` on command `" + name + "`");
        args.emplace(decode_args(name, payload));
        if (text_handler) {
            outcome = {true, (*text_handler)(context_, *args)};
        } else {
            value = (*handler)(context_, *args);
            // Invalid UTF-8 in a handler's text must not turn a success into a failure.
            outcome = {true, value.dump(-1, ' ', false, Json::error_handler_t::replace)};
        }
    } catch (const ValueRejection& e) {
        outcome.body = kValueRejectionMark + std::string(e.what());
    } catch (const Error& e) {
        outcome.body = e.what();
    } catch (const std::exception& e) {
        log::warn(kLogTarget, "command " + name + " failed unexpectedly: " + e.what());
        outcome.body = e.what();
    } catch (...) {
        log::warn(kLogTarget, "command " + name + " failed with an unknown exception");
        outcome.body = "command " + name + " failed with an unknown error";
    }
    reply(outcome.ok, std::move(outcome.body));
}

}  // namespace varnoth
