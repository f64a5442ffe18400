/*
 * Rewrites JSON in one pass without parsing it: strings are copied whole, old blanks are dropped,
 * and new white space is placed by the punctuation and the nesting depth alone. The layouts live
 * in one constant table, so pointers and spans into it stay valid.
 */
#include "json_layout.h"

#include <array>

namespace {

constexpr std::array<JsonLayout, 4> kLayouts{{
    {"compact", "", ""},
    {"spaced", " ", ""},
    {"indent2", " ", "  "},
    {"tabs", " ", "\t"},
}};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::span<const JsonLayout> allJsonLayouts() { return kLayouts; }

const JsonLayout* findJsonLayout(std::string_view name) {
  for (const JsonLayout& layout : kLayouts) {
    if (name == layout.name) return &layout;
  }
  return nullptr;
}

std::string relayout(std::string_view document, const JsonLayout& layout) {
  std::string out;
  out.reserve(document.size() + document.size() / 2);
  size_t depth = 0;
  auto newLine = [&] {
    out += '\n';
    for (size_t i = 0; i < depth; ++i) out += layout.indent;
  };
  size_t i = 0;
  auto nextToken = [&](size_t from) {
    while (from < document.size() && isBlank(document[from])) ++from;
    return from;
  };
  while (i < document.size()) {
    char c = document[i];
    if (isBlank(c)) {
      ++i;
      continue;
    }
    if (c == '"') {
      // A backslash takes the next character with it, so in "a\"b" the escaped quote does not end
      // the string. The closing quote must exist.
      size_t end = i + 1;
      while (document[end] != '"') end += document[end] == '\\' ? 2 : 1;
      out.append(document, i, end + 1 - i);
      i = end + 1;
      continue;
    }
    ++i;
    if (c == '{' || c == '[') {
      // Looks past blanks for the matching bracket, so "[ ]" becomes "[]" and depth stays
      // unchanged.
      size_t next = nextToken(i);
      out += c;
      if (next < document.size() && document[next] == (c == '{' ? '}' : ']')) {
        out += document[next];  // empty: written as "{}" or "[]" in every layout
        i = next + 1;
        continue;
      }
      ++depth;
      if (!layout.indent.empty()) newLine();
    } else if (c == '}' || c == ']') {
      // Lowered before the line break, so the closing bracket lines up with its opening line.
      --depth;
      if (!layout.indent.empty()) newLine();
      out += c;
    } else if (c == ',') {
      out += c;
      if (!layout.indent.empty()) newLine();
      else out += layout.separator;
    } else if (c == ':') {
      out += c;
      out += layout.separator;
    } else {
      out += c;
    }
  }
  if (!document.empty() && document.back() == '\n') out += '\n';
  return out;
}
