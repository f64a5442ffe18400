// The reader on a description held in memory: the whole decoding into the
// model, and the grammar alone (the document skipped as one value), through
// each kernel this processor runs; beside them, where simdjson is installed,
// the same document decoded into the same records with its On-Demand API, as
// a yardstick. Reports bytes per second.
//
// Usage: reader_bench FILE [benchmark flags], FILE e.g. the 25 000-route
// description of bench/gen_description.py.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "block_classifier.h"
#include "input.h"
#include "json_reader.h"
#ifdef GRANTSMITH_BENCH_SIMDJSON
#include "simdjson_model.h"
#endif

namespace {

std::string gDocument;

void decodeModel(benchmark::State& state, const Classifier* kernel) {
  selectClassifier(*kernel);
  for (auto _ : state) {
    auto decoded = decodeInput(gDocument);
    if (!std::holds_alternative<PluginInput>(decoded)) {
      state.SkipWithError(errorText(std::get<Error>(decoded)).c_str());
      break;
    }
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(gDocument.size()));
}

void skipDocument(benchmark::State& state, const Classifier* kernel) {
  selectClassifier(*kernel);
  for (auto _ : state) {
    StringArena arena;
    JsonReader reader(gDocument, &arena);
    if (!reader.skipValue() || !reader.expectEnd()) {
      state.SkipWithError(errorText(reader.error()).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(gDocument.size()));
}

#ifdef GRANTSMITH_BENCH_SIMDJSON
void simdjsonOnDemand(benchmark::State& state) {
  simdjson::padded_string padded(gDocument);
  for (auto _ : state) {
    PluginInput input;
    if (!decodeWithSimdjson(padded, input)) {
      state.SkipWithError("simdjson could not decode the document");
      break;
    }
    benchmark::DoNotOptimize(input);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(gDocument.size()));
}
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: reader_bench FILE [benchmark flags]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  gDocument = text.str();
  if (!in || gDocument.empty()) {
    std::fprintf(stderr, "reader_bench: cannot read %s\n", argv[1]);
    return 2;
  }
  for (const Classifier& kernel : allClassifiers()) {
    benchmark::RegisterBenchmark((std::string("decode_model/") + kernel.name).c_str(), decodeModel, &kernel)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("skip_document/") + kernel.name).c_str(), skipDocument, &kernel)
        ->Unit(benchmark::kMillisecond);
  }
#ifdef GRANTSMITH_BENCH_SIMDJSON
  benchmark::RegisterBenchmark("simdjson_ondemand", simdjsonOnDemand)->Unit(benchmark::kMillisecond);
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
