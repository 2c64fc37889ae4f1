/*
 * Makes a uniquely named directory on construction; destruction restores owner permissions down
 * the tree, then deletes it, with filesystem errors going to error codes.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarsel-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
  path = fs::absolute(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave directories without write or search permission; give
  // them back so that everything inside can be removed.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  // The iterator enters a directory only on increment, after the body has made it accessible.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code ignored;
    // is_directory follows links, so the symlink test keeps permissions of link targets unchanged.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path, ec);
}

std::string TempDir::file(const std::string& name) const { return path + "/" + name; }
