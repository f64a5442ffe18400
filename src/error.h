// Errors are values: a text, optionally wrapping a cause under a prefix.
#pragma once

#include <string>
#include <string_view>

struct Error {
  std::string text;
};

// "prefix: cause"
inline Error wrap(std::string_view prefix, const Error& cause) {
  std::string text(prefix);
  text += ": ";
  text += cause.text;
  return Error{std::move(text)};
}
