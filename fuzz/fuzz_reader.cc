// Arbitrary bytes into the decoder, held in memory, read in place with its
// padding, and streamed from a file through a small window: none may crash,
// hang or leak, every string of a decoded model must be readable, and all
// must give the same result (the same model, or the same message).
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "input.h"
#include "memory_file.h"
#include "model_walk.h"

namespace {

int gFile = -1;  // an in-memory file the document is streamed from

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_reader: broken rule: %s\n", what);
  std::abort();
}

std::variant<PluginInput, Error> streamed(std::string_view bytes, size_t window) {
  require(fillMemoryFile(gFile, bytes), "the in-memory file takes the document");
  return readInputFrom(gFile, window);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFile = memfd_create("fuzz_reader", 0);
  require(gFile >= 0, "an in-memory file opens");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto whole = decodeInput(bytes);
  // Windows of 1 to 32 bytes put every token across refills somewhere.
  auto stream = streamed(bytes, 1 + size % 32);
  // Read where it lies, as one padded window.
  auto inPlace = decodeInput(PaddedJson(std::string(bytes)));
  require(whole.index() == stream.index(), "streamed and whole decoding agree on success");
  require(whole.index() == inPlace.index(), "decoding in place and whole agree on success");
  if (auto* input = std::get_if<PluginInput>(&whole)) {
    volatile size_t sink = walkModel(*input).checksum;
    (void)sink;
    require(sameModel(*input, std::get<PluginInput>(stream)), "streamed and whole decoding give the same model");
    require(sameModel(*input, std::get<PluginInput>(inPlace)), "decoding in place and whole give the same model");
  } else {
    std::string text = errorText(std::get<Error>(whole));
    require(!text.empty(), "a failure says what failed");
    require(text == errorText(std::get<Error>(stream)), "streamed and whole decoding give the same message");
    require(text == errorText(std::get<Error>(inPlace)), "decoding in place and whole give the same message");
  }
  return 0;
}
