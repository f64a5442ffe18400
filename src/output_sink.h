// Where the registry file's text goes: kept whole in memory, or written to a
// file block by block as it grows, so that a large file needs little memory.
#pragma once

#include <string>

#include "out_buffer.h"

struct OutputSink {
  std::string text;           // appended and not yet written
  OutBuffer* file = nullptr;  // none: text keeps the whole output
};

// Writes the text to the file once a block has filled; with no file, keeps it.
void writeFullBlock(OutputSink& sink);

// Writes what is left to the file; 0, or the errno of the first failed write.
int finishOutput(OutputSink& sink);
