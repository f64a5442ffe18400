// Decodes documents with the plugin's binder and prints the model in the
// canonical form of tests/go/decode (the Go decoder's dump), once for every
// way a document can reach the reader: each classifier kernel, held in
// memory, read from a file, from a pipe, and from a pipe fed in small
// writes through a tiny window. Ways that give the same dump are listed
// together, so one line of ways means they all agree.
//
//   model_dump FILE...   prints, per file, "== FILE" and each distinct dump
//                        after a line "ways: WAY,...".
//   model_dump           serves the differential run: reads documents from
//                        standard input as "LENGTH\n" and the bytes, and
//                        answers each with "COUNT\n" and COUNT times
//                        "WAYS LENGTH\n" and the dump.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "json/block_classifier.h"
#include "input.h"
#include "json/reader.h"
#include "../pipe_input.h"

namespace {

void quote(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out += '"';
}

void putString(std::string& out, const std::string& path, std::string_view value) {
  out += path;
  out += ' ';
  quote(out, value);
  out += '\n';
}

void putCount(std::string& out, const std::string& path, size_t n) {
  out += path + " " + std::to_string(n) + "\n";
}

void putType(std::string& out, const std::string& path, const TypeDef* type) {
  if (!type) {
    out += path + " none\n";
    return;
  }
  putString(out, path + ".RawName", type->RawName);
  putCount(out, path + ".Members", type->Members.size());
  for (size_t i = 0; i < type->Members.size(); ++i) {
    std::string p = path + ".Members[" + std::to_string(i) + "]";
    putString(out, p + ".Name", type->Members[i].Name);
    putString(out, p + ".Tag.perm", type->Members[i].PermValue());
    putString(out, p + ".Tag.json", type->Members[i].JsonValue());
  }
}

// The dump of tests/go/decode/model.go: one line per field that is read.
std::string dump(const std::variant<PluginInput, Error>& decoded) {
  if (auto* err = std::get_if<Error>(&decoded)) return "error " + errorText(*err) + "\n";
  const PluginInput& input = std::get<PluginInput>(decoded);
  std::string out = "ok\n";
  putString(out, "ApiFilePath", input.ApiFilePath);
  putString(out, "Style", input.Style);
  putString(out, "Dir", input.Dir);
  if (!input.Api) return out + "Api none\n";  // never: decoding fails first
  const ServiceSpec& service = input.Api->Service;
  out += input.Api->HasService ? "Api.Service present\n" : "Api.Service none\n";
  putString(out, "Api.Service.Name", service.Name);
  putCount(out, "Api.Service.Groups", service.Groups.size());
  for (size_t g = 0; g < service.Groups.size(); ++g) {
    std::string gp = "Api.Service.Groups[" + std::to_string(g) + "].Routes";
    const auto& routes = service.Groups[g].Routes;
    putCount(out, gp, routes.size());
    for (size_t r = 0; r < routes.size(); ++r) {
      const Route& route = routes[r];
      std::string rp = gp + "[" + std::to_string(r) + "]";
      putString(out, rp + ".Method", route.Method);
      putString(out, rp + ".Path", route.Path);
      putString(out, rp + ".Handler", route.Handler);
      putType(out, rp + ".RequestType", route.RequestType);
      putType(out, rp + ".ResponseType", route.ResponseType);
      putString(out, rp + ".AtDoc.Text", route.AtDoc.Text);
      if (!route.AtDoc.Properties) {
        out += rp + ".AtDoc.Properties none\n";
        continue;
      }
      putString(out, rp + ".AtDoc.Properties.perm", route.AtDoc.Properties->get("perm"));
      putString(out, rp + ".AtDoc.Properties.summary", route.AtDoc.Properties->get("summary"));
      putString(out, rp + ".AtDoc.Properties.public", route.AtDoc.Properties->get("public"));
      // In byte order: the Go side's map keeps no order.
      std::vector<std::string_view> nearKeys(route.AtDoc.Properties->NearKeys.begin(),
                                             route.AtDoc.Properties->NearKeys.end());
      std::sort(nearKeys.begin(), nearKeys.end());
      putCount(out, rp + ".AtDoc.Properties.near", nearKeys.size());
      for (std::string_view key : nearKeys) putString(out, rp + ".AtDoc.Properties.near[]", key);
    }
  }
  return out;
}

std::variant<PluginInput, Error> fromFile(const std::string& doc) {
  int fd = memfd_create("model_dump", 0);
  if (fd < 0) return Error{"model_dump: memfd_create", errno, nullptr};
  for (size_t at = 0; at < doc.size();) {
    ssize_t n = write(fd, doc.data() + at, doc.size() - at);
    if (n <= 0) {
      close(fd);
      return Error{"model_dump: write", errno, nullptr};
    }
    at += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  auto decoded = readInputFrom(fd, kJsonWindow);
  close(fd);
  return decoded;
}

// Every way, grouped by the dump it gives, in the order first met.
std::vector<std::pair<std::string, std::string>> decodeEveryWay(const std::string& doc) {
  std::vector<std::pair<std::string, std::string>> results;
  auto add = [&results](std::string way, const std::variant<PluginInput, Error>& decoded) {
    std::string text = dump(decoded);
    for (auto& [ways, seen] : results) {
      if (seen == text) {
        ways += "," + way;
        return;
      }
    }
    results.emplace_back(std::move(way), std::move(text));
  };
  // A byte a write through a 1-byte window for small documents; larger ones
  // in writes and a window of sizes around a block, varied by length so
  // that the cuts fall everywhere over many documents.
  bool small = doc.size() <= 4096;
  size_t chunk = small ? 1 : 1 + doc.size() % 509;
  static constexpr size_t kWindows[] = {63, 64, 65, 127};
  size_t window = small ? 1 : kWindows[doc.size() % 4];
  for (const Classifier& kernel : allClassifiers()) {
    selectClassifier(kernel);
    std::string k = kernel.name;
    add(k + "/memory", decodeInput(doc));
    add(k + "/in-place", decodeInput(PaddedJson(doc)));
    add(k + "/file", fromFile(doc));
    add(k + "/pipe", readInputFromPipe(doc, 1 << 16, kJsonWindow));
    add(k + "/trickle" + std::to_string(chunk) + "w" + std::to_string(window), readInputFromPipe(doc, chunk, window));
  }
  selectClassifier(bestClassifier());
  return results;
}

bool readExactly(std::istream& in, std::string& doc, size_t n) {
  doc.resize(n);
  return n == 0 || static_cast<bool>(in.read(doc.data(), static_cast<std::streamsize>(n)));
}

int serve() {
  std::ios::sync_with_stdio(false);
  std::string line, doc;
  while (std::getline(std::cin, line)) {
    size_t n = std::stoul(line);
    if (!readExactly(std::cin, doc, n)) {
      std::cerr << "model_dump: short document\n";
      return 1;
    }
    auto results = decodeEveryWay(doc);
    std::cout << results.size() << '\n';
    for (const auto& [ways, text] : results) std::cout << ways << ' ' << text.size() << '\n' << text;
    std::cout.flush();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc == 1) return serve();
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) {
      std::cerr << "model_dump: cannot open " << argv[i] << '\n';
      return 1;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    std::cout << "== " << argv[i] << '\n';
    for (const auto& [ways, text] : decodeEveryWay(bytes.str())) std::cout << "ways: " << ways << '\n' << text;
  }
  return 0;
}
