// Errors are values: a text, optionally wrapping a cause under a prefix.
#pragma once

#include <cstring>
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

// An operating system fault: "op path: description", the description in
// lower case as the system's messages are quoted elsewhere.
inline Error systemError(std::string_view op, std::string_view path, int err) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  std::string description = std::strerror(err);
  if (!description.empty() && description[0] >= 'A' && description[0] <= 'Z') description[0] += 0x20;
  text += description;
  return Error{std::move(text)};
}
