#include "json/token_stream.h"

TokenStream::TokenStream(int fd, size_t readSize, const Classifier& kernel)
    : window_(fd, readSize, kernel), index_(kernel) {
  index_.restart(window_.begin(), window_.end(), false);
}

TokenStream::TokenStream(std::string_view document, size_t readSize, const Classifier& kernel)
    : window_(document, readSize, kernel), index_(kernel) {
  index_.restart(window_.begin(), window_.end(), false);
}

TokenStream::TokenStream(const PaddedJson& document, const Classifier& kernel)
    : window_(document, kernel), index_(kernel) {
  index_.restart(window_.begin(), window_.end(), false);
}

bool TokenStream::refill(const char*& keep, bool inString) {
  if (window_.finished()) return false;
  // The index goes on where it stopped only when nothing of the window is
  // kept and it has indexed all of it; otherwise it starts again at keep.
  bool resume = keep >= end() && index_.indexedToEnd();
  bool got = window_.refill(keep);
  keep = window_.begin();
  if (resume) {
    index_.resume(window_.begin(), window_.end());
  } else {
    index_.restart(window_.begin(), window_.end(), inString);
  }
  if (window_.readError() != 0) index_.stop();
  return got;
}
