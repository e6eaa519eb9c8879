// Hands a URL to the desktop's default application (browser, mail client, dialer).
#pragma once
#include <functional>
#include <string>

namespace varnoth::shell {

using Opener = std::function<void(const std::string& url)>;

// Runs $VARNOTH_OPENER when set (tests record the URL that way), else xdg-open, with the URL as
// its only argument and no shell in between. Nothing waits for it: the program may become the
// browser itself, so it gets no time-out; its exit is only reaped.
Opener desktop_opener();

}  // namespace varnoth::shell
