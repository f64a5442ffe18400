// Errors are values. An error holds its own words and what caused it: the
// system's error number, or the error it wraps. Its text is built from that
// chain, so callers can ask what failed without reading the wording.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct Error {
  // Its own words: a prefix such as "创建目录失败", the operation and path of
  // a system fault ("mkdir a/b"), or a reader's description of a fault.
  std::string message;
  int systemCode = 0;                  // errno of an operating-system fault, else 0
  std::shared_ptr<const Error> cause;  // the error it wraps, if any
};

// "message", then ": " and the system's description or the cause's text.
std::string errorText(const Error& err);

// An error made by the program around its cause: "prefix: cause".
Error wrap(std::string_view prefix, Error cause);

// An operating system fault, "op path: description", the description in
// lower case as the system's messages are quoted elsewhere.
Error systemError(std::string_view op, std::string_view path, int code);

// The innermost error of the chain.
const Error& rootCause(const Error& err);
