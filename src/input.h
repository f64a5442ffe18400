// Reading the input model (model.h) from a document.
#pragma once

#include <cstddef>
#include <string_view>
#include <variant>

#include "error.h"
#include "json/padded_json.h"
#include "model.h"

// Decodes one JSON document held in memory.
std::variant<PluginInput, Error> decodeInput(std::string_view document);
// The same, read where it lies, with no copy: the model holds nothing of
// it, so it need only outlive the call.
std::variant<PluginInput, Error> decodeInput(const PaddedJson& document);

// Reads fd to its end and decodes it as it goes, through a window of about
// `window` bytes.
std::variant<PluginInput, Error> readInputFrom(int fd, size_t window);

// Reads standard input to its end and decodes it as it goes.
std::variant<PluginInput, Error> readInput();
