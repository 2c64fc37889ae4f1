/*
 * Hands the arguments to tarsel_main and returns its exit status.
 */
#include "compressor/command_line.h"

int main(int argc, char** argv) { return tarsel_main(argc, argv); }
