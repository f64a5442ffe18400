/*
 * Cleans a path in one pass, element by element, and joins by putting slashes between the elements
 * before cleaning the result.
 */
#include "paths.h"

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  size_t n = path.size();
  std::string out;
  out.reserve(n);
  // dotdot is the length of out that a later ".." may not cut into: the root slash or the leading
  // ".." elements. For "../a/.." it is 2, so "a" is dropped and ".." stays.
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out += '/';
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        // Drop the last element.
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
      for (; r < n && path[r] != '/'; ++r) out += path[r];
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string joinPath(std::string_view dir, std::string_view a, std::string_view b) {
  std::string joined;
  for (std::string_view element : {dir, a, b}) {
    // Once something is joined, an empty element only adds a slash, which cleanPath removes.
    if (element.empty() && joined.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += element;
  }
  if (joined.empty()) return {};
  return cleanPath(joined);
}
