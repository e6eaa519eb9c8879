// Prints how many of the command table's names have their real handler: "built <N> of 393".
// --missing lists the names still without one first, one a line.
#include "commands_status_text.hpp"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    varnoth::CommandRegistry registry;
    varnoth::register_all_commands(registry);
    const bool list_missing = argc > 1 && std::strcmp(argv[1], "--missing") == 0;
    std::fputs(varnoth::commands_status_text(registry, list_missing).c_str(), stdout);
    return 0;
}
