// A command that rejects with a JSON value (an error object) instead of a message. The dispatcher
// hands the rejection on as kValueRejectionMark followed by the value's compact JSON, and the page
// rejects the call with the parsed value; what() is that JSON, for logs and callers in-process.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace varnoth {

// A control character no message text begins with.
inline constexpr char kValueRejectionMark = '\x1e';

class ValueRejection : public Error {
public:
    explicit ValueRejection(const Json& value)
        : Error(value.dump(-1, ' ', false, Json::error_handler_t::replace)) {}
};

}  // namespace varnoth
