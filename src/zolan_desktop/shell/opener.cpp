/*
 * Makes a callback that starts a program for each URL and returns without waiting. The environment
 * is read once, when the callback is made, and an empty variable counts as unset.
 */
#include "shell/opener.hpp"

#include "common/log.hpp"

#include <glib.h>

#include <cstdlib>

namespace varnoth::shell {

Opener desktop_opener() {
    const char* custom = std::getenv("VARNOTH_OPENER");
    std::string program = custom && *custom ? custom : "xdg-open";
    return [program](const std::string& url) {
        gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(url.c_str()), nullptr};
        GPid pid = 0;
        GError* error = nullptr;
        // The child must be left unreaped for the watch below to work, and that watch fires only
        // while the main loop runs.
        const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
        if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid, &error)) {
            log::warn("zolan_desktop::shell", "cannot open " + url + " with " + program + ": " + error->message);
            g_error_free(error);
            return;
        }
        g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    };
}

}  // namespace varnoth::shell
