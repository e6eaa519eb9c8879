// Back-end events to the page: every listener of the event hears it.
#pragma once
#include "dispatch/event_sink.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace varnoth::shell {

class PageEvents : public EventSink {
public:
    // Main thread. Events emitted while no view is attached are dropped.
    void attach(WebKitWebView* view) { view_ = view; }
    void detach() { view_ = nullptr; }

    // Any thread: the script runs on the main thread, in the order of the calls.
    void emit(std::string_view event, const Json& payload) override;

private:
    void deliver(const std::string& script);

    WebKitWebView* view_ = nullptr;  // touched on the main thread only
};

}  // namespace varnoth::shell
