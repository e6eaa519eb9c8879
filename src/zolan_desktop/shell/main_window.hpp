// The application's one window ("main"): a GTK window holding the web view that shows the
// embedded app, with the navigation lock-down, the web-process watchdog and automation support.
#pragma once
#include "shell/opener.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace varnoth {
class EventSink;
}

namespace varnoth::shell {

inline constexpr const char* kWindowTitle = "Varnoth";
inline constexpr int kDefaultWidth = 1400;
inline constexpr int kDefaultHeight = 900;
inline constexpr int kMinWidth = 900;
inline constexpr int kMinHeight = 600;

struct MainWindowOptions {
    // Driven by WebKitWebDriver: automation allowed, browsing data kept in memory only.
    bool automation = false;
    // Where the web view keeps its storage (the page's preferences) between runs.
    std::filesystem::path web_data_dir;
};

class MainWindow {
public:
    // Creates the window and its view (not shown yet). `content` carries the page bridge.
    MainWindow(const MainWindowOptions& options, WebKitUserContentManager* content, Opener opener,
               EventSink& events);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }

    // The set-up step: the page draws its own title bar, so the window has none; it opens
    // maximized. Failures are printed and the start goes on.
    void set_up();

    // Shows the window and loads the app's start page.
    void show();

private:
    static int on_decide_policy(WebKitWebView*, void* decision, int type, void* self);
    static void on_web_process_terminated(WebKitWebView*, int reason, void* self);
    static void on_responsive_changed(WebKitWebView*, void* pspec, void* self);
    static int on_configure(GtkWindow*, void* event, void* self);
    static int on_heartbeat(void* self);
    static int on_hang_grace_over(void* self);

    bool may_reload();

    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    Opener opener_;
    EventSink& events_;
    int width_ = 0;
    int height_ = 0;
    std::deque<int64_t> reloads_;  // monotonic times of recent crash reloads
    unsigned hang_timer_ = 0;      // GLib source ending a page that stays unresponsive
};

}  // namespace varnoth::shell
