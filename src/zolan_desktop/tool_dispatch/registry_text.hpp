// The catalogue document as built into the program (generated from registry.json by CMake).
#pragma once
#include <string_view>

namespace varnoth {
std::string_view embedded_registry_json();
}
