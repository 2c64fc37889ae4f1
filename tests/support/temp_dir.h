// A fresh temporary directory for one test, removed with everything in it
// (read-only entries included) when the object goes away.
#pragma once

#include <string>

struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path;  // absolute, no trailing '/'
  std::string file(const std::string& name) const;  // path + "/" + name
};
