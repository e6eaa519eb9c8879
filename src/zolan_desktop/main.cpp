/*
 * Passes the command line to varnoth::run, whose result becomes the exit status.
 */
#include "shell/run.hpp"

int main(int argc, char** argv) { return varnoth::run(argc, argv); }
