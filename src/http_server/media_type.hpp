// Media types as HTTP headers carry them: "type/subtype" then optional parameters, compared
// without regard to case, never by substring ("application/jsonx" is not JSON).
#pragma once
#include <string_view>

namespace varnoth::http_server {

// Whether a Content-Type value names `type` ("application/json; charset=utf-8" names
// "application/json").
bool media_type_is(std::string_view content_type, std::string_view type);
// Whether an Accept value lists `type` itself among its comma-separated media ranges.
bool accept_lists(std::string_view accept, std::string_view type);

}  // namespace varnoth::http_server
