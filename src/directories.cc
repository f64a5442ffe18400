/*
 * Climbs from the requested path to the nearest existing directory, noting what is absent, then
 * creates those entries outermost first.
 */
#include "directories.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace {

bool isDirectory(const std::string& path, bool followLink) {
  struct stat info;
  int rc = followLink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  return rc == 0 && S_ISDIR(info.st_mode);
}

// The parent of a cleaned path, or empty when it has none to create.
std::string parentOf(const std::string& path) {
  size_t i = path.size();
  while (i > 0 && path[i - 1] == '/') --i;
  size_t j = i;
  while (j > 0 && path[j - 1] != '/') --j;
  // "a/b" gives j = 2 and returns "a"; "a" (j = 0) and "/a" (j = 1) return empty, which ends the
  // climb.
  if (j <= 1) return {};
  return path.substr(0, j - 1);
}

}  // namespace

std::optional<Error> makeDirectories(const std::string& path) {
  std::vector<std::string> missing;  // nearest first
  std::string at = path;
  while (!at.empty()) {
    struct stat info;
    if (::stat(at.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) break;
      return systemError("mkdir", at, ENOTDIR);
    }
    missing.push_back(at);
    at = parentOf(at);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) != 0) {
      // Saved before lstat can overwrite errno; a directory that appeared since the stat counts as
      // success, a symlink does not.
      int err = errno;
      if (!isDirectory(*it, false)) return systemError("mkdir", *it, err);
    }
  }
  return std::nullopt;
}
