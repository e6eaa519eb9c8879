// Reading a run's stored summary document.
#pragma once
#include <string>

namespace varnoth::runs {

// The summary's text value at `key`; "" when the summary does not parse or holds no string there.
std::string summary_text(const std::string& summary_json, const char* key);

}  // namespace varnoth::runs
