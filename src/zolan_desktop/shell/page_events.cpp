/*
 * Carries a back-end event to the page as a script. The emitting thread builds the whole script
 * text, so the payload need not outlive the call; a GLib idle callback then takes it to the main
 * loop, where the view is looked up and the script started. WebKit reports the outcome later, and
 * a failure leaves only a warning in the log.
 */
#include "shell/page_events.hpp"

#include "common/log.hpp"
#include "shell/page_scripts.hpp"

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

namespace varnoth::shell {
namespace {

// Owned by the queued callback. `events` is a bare pointer, so the PageEvents must outlive every
// callback still waiting in the main loop.
struct PendingEvent {
    PageEvents* events;
    std::string script;
};

void on_script_done(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
        g_object_unref(value);
    } else {
        log::warn("zolan_desktop::shell", std::string("event not delivered to the page: ") + error->message);
        g_error_free(error);
    }
}

}  // namespace

void PageEvents::emit(std::string_view event, const Json& payload) {
    auto* pending = new PendingEvent{this, event_script(event, payload)};
    g_idle_add(
        [](gpointer data) -> gboolean {
            std::unique_ptr<PendingEvent> pending(static_cast<PendingEvent*>(data));
            pending->events->deliver(pending->script);
            return G_SOURCE_REMOVE;
        },
        pending);
}

void PageEvents::deliver(const std::string& script) {
    // Tested at delivery, not in emit: an event queued before detach() but run after it is dropped
    // here.
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        "app://localhost/__events", nullptr, on_script_done, nullptr);
}

}  // namespace varnoth::shell
