#include "settings.h"

#include <cstdlib>
#include <string>

#include "go_quote.h"

namespace {

// A switch: 1 turns it on, 0 leaves it off as unset does; anything else
// (yes, true, an empty value, " 1") is more likely a mistake than either.
std::optional<Error> readSwitch(const char* name, const char* value, bool& on) {
  if (!value) return std::nullopt;
  std::string_view text = value;
  if (text == "1" || text == "0") {
    on = text == "1";
    return std::nullopt;
  }
  std::string message(name);
  message += ' ';
  appendQuoted(message, text);
  message += " is neither 1 (on) nor 0 (off)";
  return Error{std::move(message), 0, nullptr};
}

}  // namespace

Environment readEnvironment() {
  return {std::getenv(kImportPathVariable), std::getenv(kFormatVariable), std::getenv(kDirVariable),
          std::getenv(kCheckVariable), std::getenv(kStrictVariable)};
}

RunSettings runSettings(const Environment& environment) {
  RunSettings settings;
  settings.importPath = importPathSetting(environment.importPath);
  settings.layout = layoutSetting(environment.format);
  std::optional<Error> dirFault;
  if (environment.dir) {
    // An empty value most often comes from a variable that was meant to
    // hold the root and did not: it names neither the working directory
    // nor the document's Dir, and stops the run instead.
    if (*environment.dir == '\0') {
      dirFault = Error{std::string(kDirVariable) +
                           " is empty: set it to the output root (. for the working directory), or unset it to use "
                           "the document's Dir",
                       0, nullptr};
    } else {
      settings.dir = environment.dir;
    }
  }
  std::optional<Error> checkFault = readSwitch(kCheckVariable, environment.check, settings.check);
  std::optional<Error> strictFault = readSwitch(kStrictVariable, environment.strict, settings.strict);
  for (const std::optional<Error>* fault :
       {&settings.importPath.fault, &settings.layout.fault, &dirFault, &checkFault, &strictFault}) {
    if (*fault) {
      settings.fault = **fault;
      break;
    }
  }
  return settings;
}

Error strictFailure(size_t warnings) {
  std::string message = std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  message += " under ";
  message += kStrictVariable;
  message += "=1; the file is left as it was";
  return Error{std::move(message), 0, nullptr};
}
