// The runner script every confined Python run starts: a supervisor that runs the user's code in a
// worker process, stops it at the time-out and writes one JSON result.
#pragma once
#include <string_view>

namespace varnoth::analytics {

std::string_view python_runner_script();

}  // namespace varnoth::analytics
