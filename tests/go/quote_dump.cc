// Reads strings on standard input, one a line in lowercase hex, and prints
// for each its quoted form, the length counted for it and its width in
// characters, separated by spaces: what tests/go/quote compares with Go's
// strconv.Quote.

#include <cstdio>
#include <iostream>
#include <string>

#include "go_quote.h"

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int main() {
  std::string line, bytes, out;
  while (std::getline(std::cin, line)) {
    bytes.clear();
    for (size_t k = 0; k + 1 < line.size(); k += 2) {
      int high = hexDigit(line[k]), low = hexDigit(line[k + 1]);
      if (high < 0 || low < 0) {
        std::fprintf(stderr, "quote_dump: not lowercase hex: %s\n", line.c_str());
        return 2;
      }
      bytes += static_cast<char>(high << 4 | low);
    }
    out.clear();
    appendQuoted(out, bytes);
    out += ' ';
    out += std::to_string(quotedBodySize(bytes) + 2);
    out += ' ';
    out += std::to_string(quotedBodyWidth(bytes) + 2);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
