#include "commands/engine_installs.hpp"

#include "dispatch/command_context.hpp"
#include "dispatch/event_sink.hpp"
#include "sessions/analytical_session.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

CommandHandler announcing_install(CommandHandler install) {
    return [install = std::move(install)](const CommandContext& ctx, const Args& args) -> Json {
        Json answer = install(ctx, args);
        // Read after the install: a later install's epoch is newer still, and the page reads the
        // session itself either way.
        if (ctx.events) ctx.events->emit(kEngineInstalledEvent, Json{{"epoch", current_epoch(*ctx.app)}});
        return answer;
    };
}

}  // namespace varnoth
