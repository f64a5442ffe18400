#include "output_sink.h"

namespace {

constexpr size_t kBlock = 64 * 1024;

void writeOut(OutputSink& sink) {
  // The written buffer comes back empty: the two take turns, nothing is copied.
  sink.file->pending.swap(sink.text);
  flush(*sink.file);
}

}  // namespace

void writeFullBlock(OutputSink& sink) {
  if (sink.file && sink.text.size() >= kBlock) writeOut(sink);
}

int finishOutput(OutputSink& sink) {
  if (!sink.file) return 0;
  writeOut(sink);
  return sink.file->error;
}
