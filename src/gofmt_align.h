// How gofmt (Debian's Go 1.19) aligns the lines of a field map, one
// quoted key and its quoted code a line: it pads the keys' colons to one
// column, in runs of lines that it breaks where a key's size stands far from
// the sizes before it in the run.
#pragma once

#include <cstddef>
#include <vector>

#include "collect.h"

// Appends for each entry of map, in order, the number of spaces gofmt
// writes between the colon after its key and its code (1 for a map of one
// entry).
void appendGofmtSpaces(fieldMap map, std::vector<size_t>& spaces);
