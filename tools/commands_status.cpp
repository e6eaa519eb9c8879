// Prints how many of the command table's names have their real handler: "built <N> of 393".
#include "dispatch/command_registry.hpp"
#include "dispatch/command_table.hpp"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    varnoth::CommandRegistry registry;
    varnoth::register_all_commands(registry);
    // --missing lists the names still without a handler, one a line.
    if (argc > 1 && std::strcmp(argv[1], "--missing") == 0) {
        auto table = varnoth::command_table();
        for (size_t i = 0; i < table.size(); ++i)
            if (!registry.handler(i)) std::printf("%.*s\n", static_cast<int>(table[i].name.size()), table[i].name.data());
    }
    std::printf("built %zu of %zu\n", registry.built_count(), varnoth::kCommandCount);
    return 0;
}
