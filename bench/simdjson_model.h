// The yardstick of the reader's benchmark: the same document decoded with
// simdjson On-Demand into the same model records, keeping the same fields
// (strings as views into the parser's buffer), checking the kinds of the
// fields the binder checks, and leaving the rest to On-Demand's skipping.
#pragma once

#include <simdjson.h>

#include "input.h"

// Decodes document into input, whose strings stay valid until the next call;
// false on a fault of any kind. One parser is reused from call to call (the
// parser's type depends on the instruction set each file is compiled for, so
// it stays inside).
bool decodeWithSimdjson(const simdjson::padded_string& document, PluginInput& input);
