#include "common/break_flag.h"
#include "decompressor/command_line.h"

// The break handlers come first, so that a break at any moment of the run
// is cleaned up after; the program then ends by that signal.
int main(int argc, char** argv) {
  install_break_handlers();
  return end_program(untarsel_main(argc, argv));
}
