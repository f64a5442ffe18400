// Reads a plugin input on standard input, collects it, and prints the three
// tables in the canonical form of tests/go/readback: compact JSON in which
// every string is the lowercase hex of its bytes. The roundtrip compares this
// with what the Go compiler reads back from the generated registry file.
// collect's warnings go to standard error, which the roundtrip ignores.

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "collect.h"
#include "input.h"

namespace {

void appendHex(std::string& out, std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  out += '"';
}

void appendRow(std::string& out, std::initializer_list<std::string_view> fields) {
  out += '[';
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) out += ',';
    first = false;
    appendHex(out, f);
  }
  out += ']';
}

// Unsigned byte order, as Go's sort.Strings; std::string_view's own order
// is that too, but the canonical form should not lean on it.
bool byteLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

void appendFieldMap(std::string& out, fieldMap map) {
  std::vector<fieldPair> pairs(map.begin(), map.end());
  std::sort(pairs.begin(), pairs.end(),
            [](const auto& a, const auto& b) { return byteLess(a.first, b.first); });
  out += '[';
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += ',';
    appendRow(out, {pairs[i].first, pairs[i].second});
  }
  out += ']';
}

std::string canonical(const collectResult& result) {
  std::string out = R"({"perms":[)";
  for (size_t i = 0; i < result.perms.size(); ++i) {
    if (i > 0) out += ',';
    appendRow(out, {result.perms[i].Code, result.perms[i].Name});
  }
  out += R"(],"routePerms":[)";
  for (size_t i = 0; i < result.routePerms.size(); ++i) {
    const routePermDecl& r = result.routePerms[i];
    if (i > 0) out += ',';
    appendRow(out, {r.Method, r.Path, r.PermCode, r.DataCode});
  }
  out += R"(],"fieldPerms":[)";
  std::vector<std::pair<std::string_view, const fieldPermMap*>> entries;
  for (const auto& [key, maps] : result.fieldPerms) entries.emplace_back(key, &maps);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return byteLess(a.first, b.first); });
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    appendHex(out, entries[i].first);
    out += ',';
    appendFieldMap(out, entries[i].second->Request);
    out += ',';
    appendFieldMap(out, entries[i].second->Response);
    out += ']';
  }
  out += "]}\n";
  return out;
}

}  // namespace

int main() {
  auto decoded = readInput();
  if (auto* err = std::get_if<Error>(&decoded)) {
    std::fprintf(stderr, "dump_tables: decode: %s\n", errorText(*err).c_str());
    return 1;
  }
  const std::string out = canonical(collect(std::get<PluginInput>(decoded)));
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    return 1;
  }
  return 0;
}
