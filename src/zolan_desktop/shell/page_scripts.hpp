// The scripts the shell puts into the page, and the script that delivers a back-end event.
//
// Commands travel through two scripts. The relay runs in an isolated script world, the only world
// that can reach the native message handler, and only in the top frame of app://localhost; the
// page API (window.__bridge) runs in the page's own world. They talk through DOM events whose
// detail is a string (strings cross worlds):
//   "__bridge:req"  "<id>\n<name>\n<arguments as JSON>"
//   "__bridge:res"  "<id>:<1|0>:<answer as JSON text | error message>"
#pragma once
#include "common/json.hpp"

#include <string>
#include <string_view>

namespace varnoth::shell {

// The isolated world that holds the native handler "bridge".
inline constexpr const char* kBridgeWorld = "varnoth-bridge";
inline constexpr const char* kBridgeHandler = "bridge";

// Isolated world: forwards requests to the native handler, and catches clicks on web links that
// should open in the desktop's browser (a "_blank" link, or Ctrl/Shift-click on any link).
extern const char* const kRelayScript;

// Page world: window.__bridge with invoke(name, args) -> Promise, on(event, fn) -> off, and
// _emit(event, jsonText); also forwards console errors, uncaught errors and policy violations
// to the application log.
extern const char* const kPageApiScript;

// Script that calls every page listener of `event` with `payload`. The payload travels as a JSON
// string literal with every non-ASCII character escaped, so no text can break out of it.
std::string event_script(std::string_view event, const Json& payload);

}  // namespace varnoth::shell
