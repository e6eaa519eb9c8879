// The process: logging, the back end's shared objects, the window, then the event loop.
#pragma once

namespace varnoth {

// Returns the process's exit status once the window has closed: 0, or 101 when the window
// system cannot be reached. "--automation" lets WebKitWebDriver drive the window.
int run(int argc, char** argv);

}  // namespace varnoth
