// Back-end failures are exceptions with a message that carries its context; the dispatcher turns
// them into the text the page receives.
#pragma once
#include <stdexcept>
#include <string>

namespace varnoth {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bad input from a caller (page, model, MCP client): the message is safe to show as is.
class InvalidInput : public Error {
public:
    using Error::Error;
};

// Something is missing that a later step must provide ("Knowledge base not initialized").
class NotReady : public Error {
public:
    using Error::Error;
};

}  // namespace varnoth
