#include "import_path.h"

#include <string>

#include "go_quote.h"

ImportPathSetting importPathSetting(const char* environmentValue) {
  if (!environmentValue) return {kDefaultImportPath, false, std::nullopt};
  std::string_view path = environmentValue;
  std::string_view fault = importPathFault(path);
  if (fault.empty()) return {path, true, std::nullopt};
  // Quoted, so that white space, quotes and control bytes show as what they are.
  std::string message(kImportPathVariable);
  message += ' ';
  appendQuoted(message, path);
  message += " is not a Go import path ending in wardkit or wardkit/vN: ";
  message += fault;
  return {kDefaultImportPath, true, Error{std::move(message), 0, nullptr}};
}
