// Readers of the snake_case keys of a command's record arguments ("request", "context"), with the record decoder's texts
// ("missing field `run_id`", "invalid type: ...").
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

std::string request_text(const Json& request, const char* key);
std::optional<std::string> request_optional_text(const Json& request, const char* key);
std::int64_t request_integer(const Json& request, const char* key);
std::optional<std::int64_t> request_optional_integer(const Json& request, const char* key);
double request_real(const Json& request, const char* key);
bool request_bool(const Json& request, const char* key);
std::optional<bool> request_optional_bool(const Json& request, const char* key);
std::vector<std::string> request_text_list(const Json& request, const char* key);

}  // namespace varnoth
