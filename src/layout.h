// The registry file's layout: the fixed one, or gofmt's, chosen for a run
// by the environment.
#pragma once

#include <optional>

#include "error.h"

enum class Layout {
  Fixed,  // every entry's line as the file has always had it
  Gofmt,  // the bytes gofmt prints for the fixed layout
};

// The variable that chooses gofmt's layout for one run.
inline constexpr char kFormatVariable[] = "GRANTSMITH_FORMAT";

struct LayoutSetting {
  Layout layout = Layout::Fixed;
  std::optional<Error> fault;  // the variable's value is unusable: the run fails
};

// The layout for this run from environmentValue (the variable's value, null
// when it is unset): "gofmt", or unset for the fixed one.
LayoutSetting layoutSetting(const char* environmentValue);
