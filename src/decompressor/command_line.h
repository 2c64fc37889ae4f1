// The decompressor's entry: banner, options, the list of inputs, the naming
// of each output, one unpack_file per input, and the exit status.
#pragma once

// Exit status: 0 when everything asked was done (also for the usage text,
// "nothing to do!" and files declined by a typed answer); 1 when an argument
// error stopped the run, a named input was not found, or any file failed.
int untarsel_main(int argc, char** argv);
