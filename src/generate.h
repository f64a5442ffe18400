// The registry file: location, layout, quoted form, writing.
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

// Appends s as a double-quoted Go string literal.
void appendQuoted(std::string& out, std::string_view s);
// The same without the enclosing quotes; s must be cut at a character start.
void appendQuotedBody(std::string& out, std::string_view s);

// Lexical join of the non-empty leading elements, then cleaned.
std::string joinPath(std::string_view dir, std::string_view a, std::string_view b = {});
std::string cleanPath(std::string_view path);
