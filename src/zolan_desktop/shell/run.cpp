#include "shell/run.hpp"

#include "app/app_runtime.hpp"
#include "app/startup_task.hpp"
#include "common/allocator_settings.hpp"
#include "common/log.hpp"
#include "common/thread_stacks.hpp"
#include "shell/main_window.hpp"
#include "shell/opener.hpp"
#include "shell/page_bridge.hpp"
#include "shell/page_events.hpp"
#include "shell/shell_builtins.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

// There is no separate thread for building the shell: GTK and WebKit need no deep stack to set up
// a window, and everything here runs on the main thread, which then runs the event loop.

namespace varnoth {
namespace {

bool has_flag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], flag) == 0) return true;
    }
    return false;
}

}  // namespace

int run(int argc, char** argv) {
    keep_freed_memory_for_reuse();  // before GTK or anything else starts a thread
    use_work_thread_stacks();
    log::init();
    log::info("zolan_desktop_lib", "zolan_desktop boot");

    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "running the application failed: cannot open the display\n");
        return 101;
    }
    const bool automation = has_flag(argc, argv, "--automation");

    // Lives until the process ends: handlers on the worker pool may emit at any time.
    static shell::PageEvents events;
    std::unique_ptr<AppRuntime> runtime = build_app_runtime(&events);

    shell::ShellBuiltins builtins(shell::desktop_opener(), events, automation);
    shell::PageBridge bridge(*runtime->dispatcher, builtins);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    bridge.install(content);

    shell::MainWindowOptions options;
    options.automation = automation;
    if (!automation) options.web_data_dir = default_data_dir() / "webview";
    shell::MainWindow window(options, content, shell::desktop_opener(), events);
    g_object_unref(content);  // the view holds it now
    bridge.attach(window.view());
    builtins.attach_window(window.window());
    events.attach(window.view());

    window.set_up();
    spawn_startup_task(*runtime->app, default_data_dir());
    window.show();
    gtk_main();

    events.detach();
    // Background tasks may still reach the runtime while the process winds down.
    static_cast<void>(runtime.release());
    return 0;
}

}  // namespace varnoth
