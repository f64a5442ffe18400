// The registry file rendered in memory, in the fixed layout and in gofmt's,
// alternating, on descriptions decoded and collected beforehand. Prints per
// description the median time of each layout and the median of the ratios
// of each pair of renders (gofmt's over the fixed one's).
//
// Usage: render_bench [-pairs N] FILE..., each FILE e.g. a description of
// bench/gen_description.py.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "collect.h"
#include "generate.h"
#include "input.h"

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One render, in milliseconds; the length keeps it from being optimised away.
double renderMs(const collectResult& result, Layout layout, size_t& length) {
  auto start = std::chrono::steady_clock::now();
  std::string file = renderRegistry(result, kDefaultImportPath, layout);
  auto end = std::chrono::steady_clock::now();
  length = file.size();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 21;
  int first = 1;
  if (argc > 2 && std::string_view(argv[1]) == "-pairs") {
    pairs = std::atoi(argv[2]);
    first = 3;
  }
  if (first >= argc || pairs < 1) {
    std::fprintf(stderr, "usage: render_bench [-pairs N] FILE...\n");
    return 2;
  }
  std::printf("%-40s %10s %10s %12s %12s %8s\n", "description", "fixed ms", "gofmt ms", "fixed bytes", "gofmt bytes",
              "ratio");
  for (int i = first; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto decoded = decodeInput(text.str());
    if (!in || !std::holds_alternative<PluginInput>(decoded)) {
      std::fprintf(stderr, "render_bench: cannot read or decode %s\n", argv[i]);
      return 2;
    }
    OutBuffer warnings{-1, {}, 0};
    collectResult result = collect(std::get<PluginInput>(decoded), warnings);
    std::vector<double> fixed, gofmt, ratios;
    size_t fixedLength = 0, gofmtLength = 0;
    renderMs(result, Layout::Fixed, fixedLength);  // warm-up
    for (int k = 0; k < pairs; ++k) {
      // Each pair in turn starts with the other layout.
      double a, b;
      if (k % 2 == 0) {
        a = renderMs(result, Layout::Fixed, fixedLength);
        b = renderMs(result, Layout::Gofmt, gofmtLength);
      } else {
        b = renderMs(result, Layout::Gofmt, gofmtLength);
        a = renderMs(result, Layout::Fixed, fixedLength);
      }
      fixed.push_back(a);
      gofmt.push_back(b);
      ratios.push_back(b / a);
    }
    std::printf("%-40s %10.2f %10.2f %12zu %12zu %7.3fx\n", argv[i], median(fixed), median(gofmt), fixedLength,
                gofmtLength, median(ratios));
  }
  return 0;
}
