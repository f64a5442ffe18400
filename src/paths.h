// Lexical path joining and cleaning: text only, the file system is not asked.
#pragma once

#include <string>
#include <string_view>

// Lexical join of the non-empty leading elements, then cleaned.
std::string joinPath(std::string_view dir, std::string_view a, std::string_view b = {});

// path with runs of "/" made one, "." elements removed, each ".." removed
// with the element before it (or right after the root), no trailing "/";
// "." when nothing is left.
std::string cleanPath(std::string_view path);
