// The run's settings. The arguments belong to the host, so every setting is
// an environment variable; they are read here and nowhere else, and each is
// checked before anything is read or written: a value that is not one of
// those a variable takes fails the run, the empty value included.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "error.h"
#include "import_path.h"
#include "layout.h"

inline constexpr char kDirVariable[] = "GRANTSMITH_DIR";
inline constexpr char kCheckVariable[] = "GRANTSMITH_CHECK";
inline constexpr char kStrictVariable[] = "GRANTSMITH_STRICT";

// The variables' values as the process has them, null when unset.
struct Environment {
  const char* importPath = nullptr;
  const char* format = nullptr;
  const char* dir = nullptr;
  const char* check = nullptr;
  const char* strict = nullptr;
};

// The process's environment.
Environment readEnvironment();

struct RunSettings {
  ImportPathSetting importPath;
  LayoutSetting layout;  // GRANTSMITH_FORMAT
  // The output root in place of the document's Dir; joined and cleaned as
  // Dir is, so it names the root and does nothing else.
  std::optional<std::string_view> dir;
  bool check = false;   // compare with the file on disk, write nothing
  bool strict = false;  // a warning fails the run
  // The first unusable value, in the order of the fields above: the run
  // fails on it.
  std::optional<Error> fault;
};

RunSettings runSettings(const Environment& environment);

// Why a strict run fails, given the number of its warnings (at least one).
Error strictFailure(size_t warnings);
