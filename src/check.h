// Check mode: the registry file on disk compared with the one a run would
// write, nothing written and no directory created.
#pragma once

#include <string_view>
#include <variant>

#include "collect.h"
#include "error.h"

// Compares Dir/internal/perms/perms.go with rendered, the file result gives.
// Equal: says on standard output that it is up to date, and gives true.
// Different or missing: says so on standard error with the path, the first
// differing lines as a unified diff and how to regenerate it, and gives
// false. An error when the file exists but cannot be read.
std::variant<bool, Error> checkRegistry(const collectResult& result, std::string_view dir, std::string_view rendered);
