// The permission library's import path, the one outside value in the
// registry file: built in at configure time, overridden for one run by the
// environment, and checked before either reaches an import line.
#pragma once

#include <optional>
#include <string_view>

#include "error.h"

// The variable that overrides the built-in path for one run.
inline constexpr char kImportPathVariable[] = "GRANTSMITH_IMPORT_PATH";

namespace import_path_rules {

constexpr bool allowedByte(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
         ch == '.' || ch == '_' || ch == '~' || ch == '+';
}

constexpr char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 0x20) : ch; }

// Names a Windows file system reserves, which Go refuses as elements in any
// letter case, also before a dot ("aux.go").
constexpr bool reservedOnWindows(std::string_view element) {
  std::string_view stem = element.substr(0, element.find('.'));
  auto startsAs = [stem](std::string_view name) {
    if (stem.size() < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      if (lower(stem[i]) != name[i]) return false;
    }
    return true;
  };
  if (stem.size() == 3) return startsAs("con") || startsAs("prn") || startsAs("aux") || startsAs("nul");
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') return startsAs("com") || startsAs("lpt");
  return false;
}

// What is wrong with one element, or the empty view.
constexpr std::string_view elementFault(std::string_view element) {
  if (element.empty()) return "it has an empty element";
  if (element.find_first_not_of('.') == std::string_view::npos) return "it has a . or .. element";
  if (element.front() == '.') return "an element starts with a dot";
  if (element.back() == '.') return "an element ends with a dot";
  for (char ch : element) {
    if (!allowedByte(ch)) return "it holds a character other than ASCII letters, digits and - . _ ~ +";
  }
  if (reservedOnWindows(element)) return "an element is a name that Windows reserves";
  // Go refuses what looks like a Windows short name: a tilde and digits.
  std::string_view stem = element.substr(0, element.find('.'));
  size_t tilde = stem.rfind('~');
  if (tilde != std::string_view::npos && tilde + 1 < stem.size() &&
      stem.find_first_not_of("0123456789", tilde + 1) == std::string_view::npos) {
    return "an element ends in a tilde and digits";
  }
  return {};
}

// The suffix Go gives a module's path from major version 2 on: v and a
// number of at least 2, without a leading zero.
constexpr bool majorVersionSuffix(std::string_view element) {
  if (element.size() < 2 || element[0] != 'v' || element[1] == '0' || element == "v1") return false;
  return element.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

}  // namespace import_path_rules

// Why path is not a Go import path of the wardkit package (the name the
// generated code qualifies the library's types with): its last element is
// wardkit, or its last two are wardkit and a major version suffix such as
// v2, which the package name does not carry. The empty view when it is one.
constexpr std::string_view importPathFault(std::string_view path) {
  if (path.empty()) return "it is empty";
  if (path.front() == '/') return "it starts with a slash";
  if (path.back() == '/') return "it ends with a slash";
  if (path.front() == '-') return "it starts with a dash";
  std::string_view previous;
  for (std::string_view rest = path;;) {
    size_t slash = rest.find('/');
    std::string_view element = rest.substr(0, slash);
    std::string_view fault = import_path_rules::elementFault(element);
    if (!fault.empty()) return fault;
    if (slash == std::string_view::npos) {
      if (element == "wardkit" || (previous == "wardkit" && import_path_rules::majorVersionSuffix(element))) {
        return {};
      }
      return "it ends neither in wardkit nor in wardkit/vN with N >= 2";
    }
    previous = element;
    rest.remove_prefix(slash + 1);
  }
}

// Built in by the GRANTSMITH_IMPORT_PATH setting of the build.
inline constexpr std::string_view kDefaultImportPath = GRANTSMITH_DEFAULT_IMPORT_PATH;
static_assert(importPathFault(kDefaultImportPath).empty(),
              "GRANTSMITH_IMPORT_PATH must be a Go import path ending in wardkit or wardkit/vN");

struct ImportPathSetting {
  std::string_view path;  // what the registry file imports
  bool fromEnvironment = false;
  std::optional<Error> fault;  // the variable's value is unusable: the run fails
};

// The path for this run: environmentValue (the variable's value, null when
// it is unset) when set, else the built-in one.
ImportPathSetting importPathSetting(const char* environmentValue);
