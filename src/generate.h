// The registry file: its layout, and writing it below the output directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "collect.h"
#include "error.h"

inline constexpr std::string_view kLibraryImportPath = "github.com/grantsmith/wardkit";

// Writes Dir/internal/perms/perms.go and prints the success line.
std::optional<Error> generate(const collectResult& result, std::string_view dir);

// The whole registry file for result.
std::string renderRegistry(const collectResult& result);
