// What the decompressor's options ask for, as read from the command line and
// fixed for the whole run.
#pragma once

struct UnpackOptions {
  bool verify = false;         // -v: decode and test, write nothing
  bool copy_time = false;      // -t
  bool delete_source = false;  // -d (never with -v)
  bool overwrite_all = false;  // -y
};
