// The reader on a description held in memory, in each layout JSON arrives in
// (bench/json_layout.h, made here from the one description given): the whole
// decoding into the model, and the grammar alone (the document skipped as
// one value), through each kernel this processor runs; beside them, where
// simdjson is installed, the same document decoded into the same records
// with its On-Demand API, as a yardstick. Reports bytes per second, and the
// user-space cycles and instructions of a round where the processor's
// counters can be read (bench/cpu_counters.h).
//
// Usage: reader_bench FILE [benchmark flags], FILE e.g. the 25 000-route
// description of bench/gen_description.py;
//        reader_bench --write LAYOUT FILE OUT writes FILE in LAYOUT to OUT.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cpu_counters.h"
#include "json/block_classifier.h"
#include "input.h"
#include "json/reader.h"
#include "json_layout.h"
#ifdef GRANTSMITH_BENCH_SIMDJSON
#include "simdjson_model.h"
#endif

namespace {

// One per layout, filled before any benchmark runs: padded once, as the
// yardstick's document is, so that every row reads it where it lies.
std::vector<PaddedJson> gDocuments;

// The user-space cycles and instructions of a row's rounds, counted from
// its start, reported a round, where the counters can be read: beside the
// time, a figure that does not move with the machine's load (instructions).
struct RoundCounts {
  CpuCounters counters;
  CpuCounts start;
};

RoundCounts startCounting() {
  RoundCounts counts{openCpuCounters(), {}};
  counts.start = readCpuCounts(counts.counters);
  return counts;
}

// Reports the counts and the bytes of the document read each round.
void reportCounts(benchmark::State& state, RoundCounts& counts, const PaddedJson& document) {
  CpuCounts end = readCpuCounts(counts.counters);
  closeCpuCounters(counts.counters);
  auto perRound = [](uint64_t from, uint64_t to) {
    return benchmark::Counter(static_cast<double>(to - from), benchmark::Counter::kAvgIterations);
  };
  if (end.cycles) state.counters["cycles"] = perRound(counts.start.cycles, end.cycles);
  if (end.instructions) state.counters["instructions"] = perRound(counts.start.instructions, end.instructions);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.text().size()));
}

void decodeModel(benchmark::State& state, const PaddedJson* document, const Classifier* kernel) {
  selectClassifier(*kernel);
  RoundCounts counts = startCounting();
  for (auto _ : state) {
    auto decoded = decodeInput(*document);
    if (!std::holds_alternative<PluginInput>(decoded)) {
      state.SkipWithError(errorText(std::get<Error>(decoded)).c_str());
      break;
    }
    benchmark::DoNotOptimize(decoded);
  }
  reportCounts(state, counts, *document);
}

void skipDocument(benchmark::State& state, const PaddedJson* document, const Classifier* kernel) {
  selectClassifier(*kernel);
  RoundCounts counts = startCounting();
  for (auto _ : state) {
    StringArena arena;
    JsonReader reader(*document, &arena);
    if (!reader.skipValue() || !reader.expectEnd()) {
      state.SkipWithError(errorText(reader.error()).c_str());
      break;
    }
  }
  reportCounts(state, counts, *document);
}

#ifdef GRANTSMITH_BENCH_SIMDJSON
void simdjsonOnDemand(benchmark::State& state, const PaddedJson* document) {
  simdjson::padded_string padded(document->text());
  RoundCounts counts = startCounting();
  for (auto _ : state) {
    PluginInput input;
    if (!decodeWithSimdjson(padded, input)) {
      state.SkipWithError("simdjson could not decode the document");
      break;
    }
    benchmark::DoNotOptimize(input);
  }
  reportCounts(state, counts, *document);
}
#endif

bool readFile(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  out = text.str();
  return in && !out.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--write") == 0) {
    const JsonLayout* layout = findJsonLayout(argv[2]);
    std::string document;
    if (!layout || !readFile(argv[3], document)) {
      std::fprintf(stderr, "reader_bench: no layout %s, or cannot read %s\n", argv[2], argv[3]);
      return 2;
    }
    std::ofstream out(argv[4], std::ios::binary);
    out << relayout(document, *layout);
    return out.flush() ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  std::string document;
  if (argc != 2) {
    std::fprintf(stderr, "usage: reader_bench FILE [benchmark flags]\n       reader_bench --write LAYOUT FILE OUT\n");
    return 2;
  }
  if (!readFile(argv[1], document)) {
    std::fprintf(stderr, "reader_bench: cannot read %s\n", argv[1]);
    return 2;
  }
  gDocuments.reserve(allJsonLayouts().size());
  for (const JsonLayout& layout : allJsonLayouts()) {
    const PaddedJson* text = &gDocuments.emplace_back(relayout(document, layout));
    std::string suffix = std::string("/") + layout.name;
    for (const Classifier& kernel : allClassifiers()) {
      std::string rowEnd = suffix + "/" + kernel.name;
      benchmark::RegisterBenchmark(("decode_model" + rowEnd).c_str(), decodeModel, text, &kernel)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("skip_document" + rowEnd).c_str(), skipDocument, text, &kernel)
          ->Unit(benchmark::kMillisecond);
    }
#ifdef GRANTSMITH_BENCH_SIMDJSON
    benchmark::RegisterBenchmark(("simdjson_ondemand" + suffix).c_str(), simdjsonOnDemand, text)
        ->Unit(benchmark::kMillisecond);
#endif
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
