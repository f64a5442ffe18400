/*
 * Builds error values and flattens their cause chain into one line, outermost message first.
 */
#include "error.h"

#include <cstring>

std::string errorText(const Error& err) {
  std::string text = err.message;
  for (const Error* at = &err; at; at = at->cause.get()) {
    if (at != &err) {
      text += ": ";
      text += at->message;
    }
    if (at->systemCode != 0) {
      std::string description = std::strerror(at->systemCode);
      // Lowers only an ASCII capital, so ENOTDIR's "Not a directory" ends as "mkdir a: not a
      // directory".
      if (!description.empty() && description[0] >= 'A' && description[0] <= 'Z') description[0] += 0x20;
      text += ": ";
      text += description;
    }
  }
  return text;
}

Error wrap(std::string_view prefix, Error cause) {
  // With code 0, errorText adds no system description for the wrapper; the cause supplies its own.
  return Error{std::string(prefix), 0, std::make_shared<const Error>(std::move(cause))};
}

Error systemError(std::string_view op, std::string_view path, int code) {
  std::string message(op);
  message += ' ';
  message += path;
  return Error{std::move(message), code, nullptr};
}

const Error& rootCause(const Error& err) {
  // The result may be err itself, so err must outlive its use.
  const Error* at = &err;
  while (at->cause) at = at->cause.get();
  return *at;
}
