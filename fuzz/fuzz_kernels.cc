// Arbitrary bytes decoded through every classifier kernel and through
// windows from 1 byte up, held in memory and streamed from a file: every
// way must give the same outcome, the same model or the same message with
// the same line and column.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "json/block_classifier.h"
#include "input.h"
#include "memory_file.h"
#include "model_walk.h"

namespace {

int gFile = -1;  // an in-memory file the document is streamed from

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_kernels: broken rule: %s\n", what);
  std::abort();
}

std::variant<PluginInput, Error> streamed(size_t window) {
  require(lseek(gFile, 0, SEEK_SET) == 0, "the in-memory file rewinds");
  return readInputFrom(gFile, window);
}

void requireSame(const std::variant<PluginInput, Error>& want, const std::variant<PluginInput, Error>& got,
                 const char* what) {
  require(want.index() == got.index(), what);
  if (auto* input = std::get_if<PluginInput>(&want)) {
    require(sameModel(*input, std::get<PluginInput>(got)), what);
  } else {
    require(errorText(std::get<Error>(want)) == errorText(std::get<Error>(got)), what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFile = memfd_create("fuzz_kernels", 0);
  require(gFile >= 0, "an in-memory file opens");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  require(fillMemoryFile(gFile, bytes), "the in-memory file takes the document");
  // The scalar kernel, the reference, is the last one.
  auto kernels = allClassifiers();
  selectClassifier(kernels.back());
  auto want = decodeInput(bytes);
  if (auto* input = std::get_if<PluginInput>(&want)) {
    volatile size_t sink = walkModel(*input).checksum;
    (void)sink;
  } else {
    require(!errorText(std::get<Error>(want)).empty(), "a failure says what failed");
  }
  // Windows of 1 and 2 bytes cut every token (a read a byte: only for small
  // inputs, to keep the pace); 63 to 65 sit around a block; one varies with
  // the input so that refills fall everywhere over time.
  size_t tiny = size <= 4096 ? 1 : 13;
  const size_t windows[] = {tiny, tiny + 1, 63, 64, 65, 1 + size % 97, 4096};
  for (const Classifier& kernel : kernels) {
    selectClassifier(kernel);
    requireSame(want, decodeInput(bytes), "every kernel decodes a document in memory alike");
    for (size_t window : windows) requireSame(want, streamed(window), "every kernel and window decode alike");
  }
  selectClassifier(bestClassifier());
  return 0;
}
