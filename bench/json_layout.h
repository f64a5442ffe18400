// The same document written out in the layouts JSON arrives in: as the
// generator writes it, with a space after each ',' and ':', and indented
// by two spaces or by tabs, as an editor or a pretty-printer leaves it.
// Every token is copied as it stands; only the white space between tokens
// changes.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct JsonLayout {
  const char* name;            // "compact", "spaced", "indent2", "tabs"
  std::string_view separator;  // after ',' and ':' when not indenting
  std::string_view indent;     // one level of indentation; empty: on one line
};

std::span<const JsonLayout> allJsonLayouts();
const JsonLayout* findJsonLayout(std::string_view name);

// document, a valid JSON text, in the given layout.
std::string relayout(std::string_view document, const JsonLayout& layout);
