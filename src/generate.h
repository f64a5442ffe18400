// The registry file: its layout, and writing it below the output directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "collect.h"
#include "error.h"
#include "import_path.h"
#include "layout.h"

// Writes Dir/internal/perms/perms.go in layout, importing the library from
// importPath (checked by importPathFault), and prints the success line.
std::optional<Error> generate(const collectResult& result, std::string_view dir,
                              std::string_view importPath = kDefaultImportPath, Layout layout = Layout::Fixed);

// Dir/internal/perms, the registry file's directory, for the root dir.
std::string registryDirectory(std::string_view dir);
// Dir/internal/perms/perms.go, the registry file itself.
std::string registryFilePath(std::string_view dir);

// "(N perms, N routes, N field maps)": what the file holds, for the line
// that reports it.
std::string registryCounts(const collectResult& result);

// The whole registry file for result.
std::string renderRegistry(const collectResult& result, std::string_view importPath = kDefaultImportPath,
                           Layout layout = Layout::Fixed);
