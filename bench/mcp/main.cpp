// The MCP endpoint measured from the official SDK client, which runs under Node: this binary hands
// over to the Node script with the harness it drives.
#include <cstdio>

#include <stdlib.h>
#include <unistd.h>

int main() {
    setenv("MCP_HARNESS", VARNOTH_MCP_HARNESS, 1);
    execlp("node", "node", VARNOTH_MCP_BENCH_SCRIPT, static_cast<char*>(nullptr));
    std::perror("mcp bench: cannot start node");
    return 1;
}
