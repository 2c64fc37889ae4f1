/*
 * Passes the arguments to untarsel_main and returns its exit status.
 */
#include "decompressor/command_line.h"

int main(int argc, char** argv) { return untarsel_main(argc, argv); }
