/*
 * Carries calls from the page to the native side and their answers back. A script message is split
 * into a command name and its argument text, checked against the address the view shows, and
 * passed to the shell's built-ins or to the dispatcher. Either one answers through a callback that
 * queues the result for the main loop, where it is handed to WebKit.
 */
#include "shell/page_bridge.hpp"

#include "common/log.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/navigation.hpp"
#include "shell/page_scripts.hpp"
#include "shell/shell_builtins.hpp"

#include <webkit2/webkit2.h>

#include <memory>

namespace varnoth::shell {
namespace {

// One call waiting for its answer. Answers may come from any thread; WebKit and JavaScriptCore
// are touched on the main thread only.
struct PendingCall {
    // Both references are taken in the constructor and dropped in the destructor, which keeps them
    // valid after the message handler has returned.
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool ok = false;
    std::string body;

    PendingCall(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingCall() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
};

gboolean deliver(gpointer data) {
    // Takes back the ownership that the callback gave up with release(), so the call is freed on
    // both paths.
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    if (call->ok) {
        // The answer travels as its JSON text; the page parses it.
        JSCValue* value = jsc_value_new_string(call->context, call->body.c_str());
        webkit_script_message_reply_return_value(call->reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(call->reply, call->body.c_str());
    }
    return G_SOURCE_REMOVE;
}

Reply reply_on_main_thread(WebKitScriptMessageReply* reply, JSCContext* context) {
    // Copies of the callback share this one slot. The first answer empties it, so a later one
    // through any copy finds nothing to send.
    auto call = std::make_shared<std::unique_ptr<PendingCall>>(std::make_unique<PendingCall>(reply, context));
    return [call](bool ok, std::string body) {
        if (!*call) return;  // answered already
        PendingCall* pending = call->release();
        pending->ok = ok;
        pending->body = std::move(body);
        // An idle source can be added from any thread, and the default main loop runs it.
        g_idle_add(deliver, pending);
    };
}

// A string property of the message object, or "" when absent or not a string.
std::string string_property(JSCValue* message, const char* name) {
    if (!jsc_value_is_object(message)) return {};
    JSCValue* value = jsc_value_object_get_property(message, name);
    std::string text;
    // A number or an object is not converted to text; the result stays empty.
    if (jsc_value_is_string(value)) {
        gchar* chars = jsc_value_to_string(value);
        text = chars;
        g_free(chars);
    }
    g_object_unref(value);
    return text;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    const std::string name = string_property(message, "cmd");
    const std::string args = string_property(message, "args");
    static_cast<PageBridge*>(data)->receive(name.c_str(), args.c_str(), reply, jsc_value_get_context(message));
    // TRUE tells WebKit that the reply will be given, now or later, through the reply object.
    return TRUE;
}

}  // namespace

PageBridge::PageBridge(const Dispatcher& dispatcher, ShellBuiltins& builtins)
    : dispatcher_(dispatcher), builtins_(builtins) {}

void PageBridge::install(WebKitUserContentManager* manager) {
    const gchar* const app_only[] = {"app://localhost/*", nullptr};
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
        app_only, nullptr);
    WebKitUserScript* page_api = webkit_user_script_new(kPageApiScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, app_only, nullptr);
    webkit_user_content_manager_add_script(manager, page_api);
    webkit_user_content_manager_add_script(manager, relay);
    webkit_user_script_unref(page_api);
    webkit_user_script_unref(relay);

    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler, kBridgeWorld);
    const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
}

void PageBridge::receive(const char* name, const char* args_json, WebKitScriptMessageReply* reply,
                         JSCContext* context) {
    // Wrapped before the checks so that a refusal is answered the same way as a result.
    Reply answer = reply_on_main_thread(reply, context);
    // Calls are refused while no view is set or the view has no address.
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    if (!uri || !is_app_url(uri)) {
        log::warn("zolan_desktop::shell", std::string("refused a call from ") + (uri ? uri : "no page"));
        answer(false, "calls are accepted only from the application page");
        return;
    }
    // Built-ins are tested first, so a command of the same name in the dispatcher is not reached
    // from the page.
    if (ShellBuiltins::is_builtin(name)) {
        builtins_.handle(name, args_json, answer);
        return;
    }
    dispatcher_.invoke(name, Payload{args_json, false}, std::move(answer));
}

}  // namespace varnoth::shell
