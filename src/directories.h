// Creating a directory together with its missing ancestors.
#pragma once

#include <optional>
#include <string>

#include "error.h"

// Creates path (cleaned) and every missing ancestor, each with mode 0755. An
// existing directory, or a link to one, is reused; anything else in the way
// fails with "not a directory".
std::optional<Error> makeDirectories(const std::string& path);
