// Opening the authorisation URL in the desktop's browser. The sign-in takes the opener as a
// function so tests can drive a scripted browser instead.
#pragma once
#include <functional>
#include <string>

namespace varnoth::oidc {

using BrowserOpener = std::function<void(const std::string& url)>;

// Runs `xdg-open URL` (no shell; the URL is one argument) and waits for it to exit.
void open_in_browser(const std::string& url);

}  // namespace varnoth::oidc
