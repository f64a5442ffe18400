// Collection on descriptions decoded beforehand: the route walk alone, from
// the model to the result, per description given. Reports the time per
// route, which stays flat as descriptions grow when collection is linear.
//
// Usage: collect_bench FILE... [benchmark flags], each FILE e.g. a
// description of bench/gen_description.py.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "collect.h"
#include "input.h"

namespace {

int gDevNull = -1;

void collectRoutes(benchmark::State& state, const PluginInput* input) {
  size_t routes = 0;
  for (const Group& group : input->Api->Service.Groups) routes += group.Routes.size();
  for (auto _ : state) {
    // The warnings are written block by block to /dev/null as they fill, as
    // a run writes them out; the result is freed untimed, as the plugin
    // frees nothing before it exits.
    OutBuffer warnings{gDevNull, {}, 0};
    collectResult result = collect(*input, warnings);
    state.PauseTiming();
    result = {};
    warnings = {};
    // Each collection starts on memory fresh from the system, page faults
    // included, as in a run: freed memory would otherwise be reused at some
    // sizes and not at others (mmap and trim thresholds).
    malloc_trim(0);
    state.ResumeTiming();
  }
  state.counters["routes"] = static_cast<double>(routes);
  state.counters["per_route"] = benchmark::Counter(static_cast<double>(routes) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gDevNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (argc < 2) {
    std::fprintf(stderr, "usage: collect_bench FILE... [benchmark flags]\n");
    return 2;
  }
  std::vector<PluginInput> inputs;
  inputs.reserve(static_cast<size_t>(argc - 1));
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto decoded = decodeInput(text.str());
    if (!in || !std::holds_alternative<PluginInput>(decoded)) {
      std::fprintf(stderr, "collect_bench: cannot read or decode %s\n", argv[i]);
      return 2;
    }
    inputs.push_back(std::move(std::get<PluginInput>(decoded)));
    size_t routes = 0;
    for (const Group& group : inputs.back().Api->Service.Groups) routes += group.Routes.size();
    benchmark::RegisterBenchmark(("collect/" + std::to_string(routes)).c_str(), collectRoutes, &inputs.back())
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
