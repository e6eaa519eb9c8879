/*
 * Answers the page's "shell:" calls on the main thread. One entry point parses the arguments,
 * picks a handler by name and turns its result, or the exception it throws, into a reply. File
 * dialogs are the exception: they return at once, and the reply travels with the dialog until the
 * person responds. Helpers that throw on a bad argument therefore need no error path of their own,
 * provided they run inside that entry point.
 */
#include "shell/shell_builtins.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/worker_pool.hpp"
#include "dispatch/event_sink.hpp"
#include "shell/navigation.hpp"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace varnoth::shell {
namespace {

constexpr std::string_view kPageLogTarget = "zolan_desktop::page";

// Invalid UTF-8 is replaced instead of throwing. File names on Linux can hold any bytes, and the
// dialog callback that uses this runs under GTK, with no handler around it to catch an exception.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// An optional key of the given JSON type; a value of another type is the caller's mistake.
template <typename T>
T optional_arg(const Json& args, const char* key, T fallback) {
    // An absent key and an explicit null both give the fallback; only a present value of the wrong
    // type is an error.
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return fallback;
    try {
        return it->get<T>();
    } catch (const Json::exception&) {
        throw InvalidInput(std::string("invalid type for key `") + key + "`");
    }
}

std::string required_string(const Json& args, const char* key) {
    // The empty fallback makes a missing key, a null and an empty string fail alike in the next
    // line.
    auto value = optional_arg<std::string>(args, key, "");
    if (value.empty()) throw InvalidInput(std::string("missing required key `") + key + "`");
    return value;
}

// What an open dialog needs to answer later. It keeps its own copy of the reply, because the
// reference passed to handle() may be gone by the time the person responds.
struct DialogRequest {
    Reply reply;
    bool multiple;
};

// Ends the life of one dialog: it takes back the request, replies and drops the chooser reference
// that open_dialog created. Accepting gives an array of paths when `multiple` is set, even for a
// single file, and otherwise one path as a string. Any other response, such as cancel, answers
// null as a success, not as an error.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<DialogRequest> request(static_cast<DialogRequest*>(data));
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        Json paths = Json::array();
        for (GSList* f = files; f; f = f->next) paths.push_back(static_cast<const char*>(f->data));
        // The list and each file name in it belong to the caller. The JSON array already holds
        // copies, so both can be freed here.
        g_slist_free_full(files, g_free);
        if (request->multiple) answer = paths;
        else if (!paths.empty()) answer = paths.front();
    }
    request->reply(true, dump(answer));
    g_object_unref(dialog);
}

// A value that is not an array adds no filters. GTK patterns are case-sensitive, hence the second,
// upper-case one: "csv" adds "*.csv" and "*.CSV", while "001" has no letters to change and adds
// one pattern.
void add_filters(GtkFileChooser* chooser, const Json& filters) {
    if (!filters.is_array()) return;
    for (const Json& spec : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, optional_arg<std::string>(spec, "name", "Files").c_str());
        for (const auto& ext : optional_arg<std::vector<std::string>>(spec, "extensions", {})) {
            gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
            std::string upper = ext;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (upper != ext) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
        }
        // The chooser takes over the filter's initial reference, so there is nothing to release
        // here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

}  // namespace

ShellBuiltins::ShellBuiltins(Opener opener, EventSink& events, bool automation)
    : opener_(std::move(opener)), events_(events), automation_(automation) {}

// Each path replies once: the dialog branch leaves it to the response callback, and the others
// reply here with the handler's result or an exception's text.
void ShellBuiltins::handle(const std::string& name, const std::string& args_json, const Reply& reply) {
    try {
        // Empty argument text counts as an empty object, so calls without arguments need not send
        // "{}".
        const Json args = args_json.empty() ? Json::object() : parse_json_text(args_json);
        if (!args.is_object()) throw InvalidInput("arguments of " + name + " must be an object");
        if (name == "shell:dialog_open") return open_dialog(args, reply);
        Json answer;
        // The automation test is part of the name match below, so in an ordinary run
        // "shell:test_emit" gets the same answer as an unknown name.
        if (name.starts_with("shell:window_")) answer = window_control(name);
        else if (name == "shell:open_url") answer = open_url(args);
        else if (name == "shell:log") answer = page_log(args);
        else if (name == "shell:test_emit" && automation_) answer = test_emit(args);
        else return reply(false, Dispatcher::not_found_message(name));
        reply(true, dump(answer));
    } catch (const std::exception& e) {
        reply(false, e.what());
    }
}

void ShellBuiltins::open_dialog(const Json& args, const Reply& reply) {
    const bool directory = optional_arg(args, "directory", false);
    const bool multiple = optional_arg(args, "multiple", false);
    const std::string title = optional_arg<std::string>(args, "title", directory ? "Select folder" : "Select file");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), window_, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    // Filters concern files only; when choosing a folder they are ignored, even if given.
    if (!directory) add_filters(GTK_FILE_CHOOSER(chooser), args.value("filters", Json()));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // The extra parentheses are needed: g_signal_connect is a macro, and without them the comma
    // inside the braces would split the argument in two. The signal is connected before the dialog
    // is shown, and the callback frees the request.
    g_signal_connect(chooser, "response", G_CALLBACK(on_dialog_response), (new DialogRequest{reply, multiple}));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Only the "is maximized" question has a value to return; the actions answer null. An unknown
// window name throws the not-found message, which handle() turns into an ordinary refusal.
Json ShellBuiltins::window_control(const std::string& name) {
    if (!window_) throw NotReady("the main window is not open");
    const bool maximized = gtk_window_is_maximized(window_);
    if (name == "shell:window_is_maximized") return maximized;
    if (name == "shell:window_minimize") gtk_window_iconify(window_);
    else if (name == "shell:window_toggle_maximize") maximized ? gtk_window_unmaximize(window_) : gtk_window_maximize(window_);
    else if (name == "shell:window_close") gtk_window_close(window_);
    else throw InvalidInput(Dispatcher::not_found_message(name));
    return nullptr;
}

Json ShellBuiltins::open_url(const Json& args) {
    const std::string url = required_string(args, "url");
    // The relay's click listener filters schemes too, but page code can invoke this name directly
    // with any text, so the check is repeated here before the opener sees it.
    if (!is_external_url(url)) throw InvalidInput("only http, https, mailto and tel links open outside the app");
    opener_(url);
    return nullptr;
}

Json ShellBuiltins::page_log(const Json& args) {
    const std::string level = optional_arg<std::string>(args, "level", "error");
    const std::string message = optional_arg<std::string>(args, "message", "");
    // Only "warn" and "info" are told apart; any other level, or none, is logged as an error.
    log::write(level == "warn" ? log::Level::Warn : level == "info" ? log::Level::Info : log::Level::Error,
               kPageLogTarget, message);
    return nullptr;
}

Json ShellBuiltins::test_emit(const Json& args) {
    // The task gets copies of the name and payload and a reference to the sink itself, not to this
    // object, so the sink must outlive the task. A missing payload is emitted as null.
    const std::string event = required_string(args, "event");
    // Emitted from a worker, as the back end's handlers do.
    runtime_pool().post([&events = events_, event, payload = args.value("payload", Json())] { events.emit(event, payload); });
    return nullptr;
}

}  // namespace varnoth::shell
