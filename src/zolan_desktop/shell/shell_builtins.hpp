// The shell's own calls from the page (names "shell:..."): file dialogs, window controls, the
// opener and the page's log. They are answered here and never reach the command dispatcher.
#pragma once
#include "common/json.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/opener.hpp"

#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;

namespace varnoth {
class EventSink;
}

namespace varnoth::shell {

class ShellBuiltins {
public:
    // `automation`: also answer "shell:test_emit", which makes the back end emit an event (the
    // window's smoke test uses it); never available to an ordinary run.
    ShellBuiltins(Opener opener, EventSink& events, bool automation);

    static bool is_builtin(std::string_view name) { return name.starts_with("shell:"); }

    void attach_window(GtkWindow* window) { window_ = window; }

    // Main thread. `reply` is called exactly once, possibly later (a dialog waits for the person).
    void handle(const std::string& name, const std::string& args_json, const Reply& reply);

private:
    void open_dialog(const Json& args, const Reply& reply);
    Json window_control(const std::string& name);
    Json open_url(const Json& args);
    Json page_log(const Json& args);
    Json test_emit(const Json& args);

    Opener opener_;
    EventSink& events_;
    bool automation_;
    GtkWindow* window_ = nullptr;
};

}  // namespace varnoth::shell
