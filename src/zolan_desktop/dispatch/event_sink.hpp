// Events from the back end to every page listener ("zolan://generate_sql_chunk",
// "pipeline:run_completed"). The shell implements it; tests record.
#pragma once
#include "common/json.hpp"

#include <string_view>

namespace varnoth {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Callable from any thread.
    virtual void emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace varnoth
