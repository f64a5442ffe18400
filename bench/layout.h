// The same document written out in the layouts JSON arrives in: as the
// generator writes it, with a space after each ',' and ':', and indented
// by two spaces or by tabs, as an editor or a pretty-printer leaves it.
// Every token is copied as it stands; only the white space between tokens
// changes.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct Layout {
  const char* name;       // "compact", "spaced", "indent2", "tabs"
  const char* separator;  // after ',' and ':' when not indenting
  const char* indent;     // one level of indentation; null: on one line
};

std::span<const Layout> allLayouts();
const Layout* findLayout(std::string_view name);

// document, a valid JSON text, in the given layout.
std::string relayout(std::string_view document, const Layout& layout);
