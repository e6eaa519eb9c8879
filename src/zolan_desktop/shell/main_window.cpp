/*
 * Builds the window around one web view and keeps that view on the app. GTK and WebKit call back
 * into the static handlers with the window object as user data: one judges navigation, others
 * watch the page process, and one reports size changes to the event sink. A heartbeat gives WebKit
 * a chance to notice a hang, a grace timer then ends the process, and the termination handler
 * reloads the app within a limit. The signals and timers hold a raw pointer, so the object must
 * stay alive while the main loop runs.
 */
#include "shell/main_window.hpp"

#include "common/log.hpp"
#include "dispatch/event_sink.hpp"
#include "shell/app_scheme.hpp"
#include "shell/assets.hpp"
#include "shell/navigation.hpp"

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace varnoth::shell {
namespace {

constexpr std::string_view kWindowLogTarget = "zolan_desktop::shell";
constexpr const char* kResizedEvent = "shell://window-resized";
constexpr guint kHeartbeatSeconds = 5;
// WebKit calls the page unresponsive after a few seconds without an answer, which a long script or
// a loaded machine reaches without being hung: only a page that stays so this long is ended.
constexpr guint kHangGraceSeconds = 20;
// Crashes and ended hangs draw on the same allowance, since both arrive as a terminated process.
constexpr size_t kMaxReloadsPerMinute = 3;

WebKitWebContext* create_context(const MainWindowOptions& options) {
    // An ephemeral context writes nothing to disk; it also serves when no data directory is given.
    if (options.automation || options.web_data_dir.empty()) return webkit_web_context_new_ephemeral();
    const std::string data = (options.web_data_dir / "data").string();
    const std::string cache = (options.web_data_dir / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    // The context holds its own reference to the manager, so this one can go.
    g_object_unref(manager);
    return context;
}

// WebDriver asks for a browsing context: the first (and only) one is the app's own view.
GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer view) {
    static bool handed_out = false;
    // The flag is static and so lasts for the whole process: a second request gets no view, even
    // from a later automation session.
    if (handed_out) return nullptr;
    handed_out = true;
    return GTK_WIDGET(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "varnoth");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), view);
}

// The app never opens a second window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// WebDriver ends its session by closing the view: that closes the app.
void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

}  // namespace

// The order matters here: the context comes first, the scheme is registered on it before a load
// can start, and the view is created on that context. Nothing is loaded until show().
MainWindow::MainWindow(const MainWindowOptions& options, WebKitUserContentManager* content, Opener opener,
                       EventSink& events)
    : opener_(std::move(opener)), events_(events) {
    context_ = create_context(options);
    register_app_scheme(context_, app_assets());
    if (options.automation) webkit_web_context_set_automation_allowed(context_, TRUE);

    // These properties can only be given at construction, which is why the view is made with
    // g_object_new and not changed afterwards.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         content, "is-controlled-by-automation", options.automation, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (options.automation) g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), view_);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), this);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, kWindowTitle);
    gtk_widget_set_name(GTK_WIDGET(window_), "main");
    gtk_window_set_default_size(window_, kDefaultWidth, kDefaultHeight);
    GdkGeometry minimum{};
    minimum.min_width = kMinWidth;
    minimum.min_height = kMinHeight;
    gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    // This handler needs the window as its data, so it is connected only once the window exists.
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), window_);
    // Destroying the window ends the GTK main loop, so closing it by any route ends the loop too.
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    // The web process is only found unresponsive when it is sent work: send it a little.
    g_timeout_add_seconds(kHeartbeatSeconds, on_heartbeat, this);
}

void MainWindow::set_up() {
    gtk_window_set_decorated(window_, FALSE);
    // Reads the setting back because the setter returns nothing.
    if (gtk_window_get_decorated(window_)) {
        std::fprintf(stderr, "Failed to disable decorations: %s\n", "the window kept its title bar");
    }
    // GTK reports no failure here: the window manager applies it when the window is mapped.
    gtk_window_maximize(window_);
}

// The view is a child of the window, so showing everything covers both. The start page passes
// through on_decide_policy like any other navigation and is judged loadable.
void MainWindow::show() {
    gtk_widget_show_all(GTK_WIDGET(window_));
    webkit_web_view_load_uri(view_, kStartUrl);
}

// Returning TRUE tells WebKit the decision has been made here; FALSE leaves it to the default
// handling. Each judged case must therefore call use or ignore before the end.
int MainWindow::on_decide_policy(WebKitWebView*, void* decision_ptr, int type, void* self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    auto* decision = WEBKIT_POLICY_DECISION(decision_ptr);
    // Responses are not navigation decisions, so this return must come before the cast below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A missing address becomes the empty string, which has no scheme and is refused.
    const std::string target = uri ? uri : "";
    const auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow
                                                                              : NavigationKind::Navigate;
    switch (judge_navigation(target, kind)) {
    case NavigationVerdict::Load:
        webkit_policy_decision_use(decision);
        break;
    case NavigationVerdict::OpenExternally:
        // The view stays on its current page while the link opens elsewhere.
        webkit_policy_decision_ignore(decision);
        log::info(kWindowLogTarget, "opening " + target + " in the desktop's default application");
        self->opener_(target);
        break;
    case NavigationVerdict::Refuse:
        webkit_policy_decision_ignore(decision);
        log::warn(kWindowLogTarget, "refused to navigate to " + target);
        break;
    }
    return TRUE;
}

// Keeps a sliding window of the reloads granted in the last 60 seconds. With reloads at 0, 10 and
// 20 seconds, a request at 30 is denied, and one at 61 is granted because the first has dropped
// out. Denied requests are not recorded, so they do not prolong the wait. Monotonic time keeps
// clock changes from affecting the count.
bool MainWindow::may_reload() {
    const int64_t now = g_get_monotonic_time();
    while (!reloads_.empty() && now - reloads_.front() > 60 * G_USEC_PER_SEC) reloads_.pop_front();
    if (reloads_.size() >= kMaxReloadsPerMinute) return false;
    reloads_.push_back(now);
    return true;
}

// Also reached after on_hang_grace_over ends the process, which is then logged as "was stopped".
// Once the limit is hit the view is left without a reload, so a page that crashes on start cannot
// loop forever.
void MainWindow::on_web_process_terminated(WebKitWebView* view, int reason, void* self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                   ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                             : "was stopped";
    if (!self->may_reload()) {
        log::error(kWindowLogTarget, std::string("the page process ") + why + " again; not reloading any more");
        return;
    }
    log::warn(kWindowLogTarget, std::string("the page process ") + why + "; reloading the app");
    webkit_web_view_load_uri(view, kStartUrl);
}

// Runs on changes in both directions. Recovery cancels the pending timer; a hang starts one only
// if none is running, so at most one grace period is open at a time.
void MainWindow::on_responsive_changed(WebKitWebView* view, void*, void* self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    if (webkit_web_view_get_is_web_process_responsive(view)) {
        if (self->hang_timer_) g_source_remove(self->hang_timer_);
        self->hang_timer_ = 0;
        return;
    }
    if (!self->hang_timer_) self->hang_timer_ = g_timeout_add_seconds(kHangGraceSeconds, on_hang_grace_over, self);
}

int MainWindow::on_hang_grace_over(void* self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    // Returning G_SOURCE_REMOVE destroys this source, so its id is forgotten first. Otherwise a
    // later recovery would try to remove a source that no longer exists.
    self->hang_timer_ = 0;
    if (webkit_web_view_get_is_web_process_responsive(self->view_)) return G_SOURCE_REMOVE;
    // A hung page process never recovers by itself; ending it makes the view reload the app.
    log::warn(kWindowLogTarget, "the page process stopped responding; restarting it");
    webkit_web_view_terminate_web_process(self->view_);
    return G_SOURCE_REMOVE;
}

int MainWindow::on_heartbeat(void* self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    // The script is the single character "0" and its result is ignored; it only has to reach the
    // page process.
    webkit_web_view_evaluate_javascript(self->view_, "0", 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_CONTINUE;
}

// GTK sends this event for moves as well as resizes, so the last size is kept and only a change is
// emitted. The stored size starts at 0 by 0, so the first real size is reported. FALSE lets GTK
// carry on with its own handling.
int MainWindow::on_configure(GtkWindow*, void* event_ptr, void* self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    const auto* event = static_cast<GdkEventConfigure*>(event_ptr);
    if (event->width != self->width_ || event->height != self->height_) {
        self->width_ = event->width;
        self->height_ = event->height;
        self->events_.emit(kResizedEvent, Json{{"width", event->width}, {"height", event->height}});
    }
    return FALSE;
}

}  // namespace varnoth::shell
