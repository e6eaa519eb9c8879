// The page's calls into the back end. Only the top frame of app://localhost can reach the native
// handler: it lives in an isolated script world that only the relay script shares, and a call is
// refused when the view shows anything but the app. Commands go to the dispatcher, "shell:" names
// to the shell's built-ins. Answers are handed back on the main thread.
#pragma once

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace varnoth {
class Dispatcher;
}

namespace varnoth::shell {

class ShellBuiltins;

class PageBridge {
public:
    PageBridge(const Dispatcher& dispatcher, ShellBuiltins& builtins);

    // Adds the scripts and the native handler; before the view that uses `manager` loads.
    void install(WebKitUserContentManager* manager);
    void attach(WebKitWebView* view) { view_ = view; }

    // Main thread: one message from the relay ({cmd, args} with args as JSON text).
    void receive(const char* name, const char* args_json, WebKitScriptMessageReply* reply, JSCContext* context);

private:
    const Dispatcher& dispatcher_;
    ShellBuiltins& builtins_;
    WebKitWebView* view_ = nullptr;
};

}  // namespace varnoth::shell
