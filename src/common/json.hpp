// JSON for the whole back end: insertion-ordered objects, because key order is observable.
#pragma once
#include <nlohmann/json_fwd.hpp>

namespace varnoth {
using Json = nlohmann::ordered_json;
}
