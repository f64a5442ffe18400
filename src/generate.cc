#include "generate.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "directories.h"
#include "go_quote.h"
#include "gofmt_align.h"
#include "out_buffer.h"
#include "paths.h"
#include "registry_file.h"

namespace {

// The file is rendered twice, from the same walk: a first pass only counts
// its length, which must be known before the file is touched, and notes for
// each quoted string whether it quotes as itself; the second writes, copying
// those strings as they stand and quoting only the others. The bytes go out
// through one block, written (or appended to text) as it fills.
struct Render {
  Layout layout = Layout::Fixed;
  bool counting = true;
  size_t length = 0;               // bytes counted, or written so far
  std::vector<uint64_t> verbatim;  // one bit per quoted string, in rendering order
  size_t quotedCount = 0;          // quoted strings rendered so far in this pass
  // gofmt's layout: the spaces after each field line's colon, for the maps
  // of more than one field, found by the first pass; used so far this pass.
  std::vector<size_t> fieldSpaces;
  size_t fieldSpacesUsed = 0;

  RegistryFile* file = nullptr;    // none: the bytes are appended to text
  std::string* text = nullptr;
  std::unique_ptr<char[]> block;   // kOutBlock bytes
  size_t used = 0;                 // bytes pending in block
  std::string escaped;             // a string that does not quote as itself, quoted
};

void emit(Render& r, std::string_view bytes) {
  if (r.file) {
    writeRegistryFile(*r.file, bytes);
  } else {
    r.text->append(bytes);
  }
}

void flushBlock(Render& r) {
  emit(r, {r.block.get(), r.used});
  r.used = 0;
}

[[gnu::noinline]] void putSlow(Render& r, std::string_view bytes) {
  flushBlock(r);
  if (bytes.size() >= kOutBlock) return emit(r, bytes);
  std::memcpy(r.block.get(), bytes.data(), bytes.size());
  r.used = bytes.size();
}

inline void put(Render& r, std::string_view bytes) {
  r.length += bytes.size();
  if (r.counting || bytes.empty()) return;
  if (bytes.size() > kOutBlock - r.used) return putSlow(r, bytes);
  std::memcpy(r.block.get() + r.used, bytes.data(), bytes.size());
  r.used += bytes.size();
}

// Writes s quoted, in slices cut at character starts, so that a long
// string never needs much memory.
[[gnu::noinline]] void writeEscaped(Render& r, std::string_view s) {
  put(r, "\"");
  while (!s.empty()) {
    size_t n = s.size() <= kOutBlock ? s.size() : quoteCut(s, kOutBlock);
    r.escaped.clear();
    appendQuotedBody(r.escaped, s.substr(0, n));
    put(r, r.escaped);
    s.remove_prefix(n);
  }
  put(r, "\"");
}

[[gnu::noinline]] void writeVerbatimSlow(Render& r, std::string_view s) {
  put(r, "\"");
  put(r, s);
  put(r, "\"");
}

inline void quote(Render& r, std::string_view s) {
  size_t index = r.quotedCount++;
  uint64_t bit = uint64_t{1} << (index % 64);
  if (r.counting) {
    if (bit == 1) r.verbatim.push_back(0);
    size_t size = quotedBodySize(s);
    if (size == s.size()) r.verbatim.back() |= bit;
    r.length += size + 2;
    return;
  }
  if (!(r.verbatim[index / 64] & bit)) return writeEscaped(r, s);
  if (s.size() + 2 > kOutBlock - r.used) return writeVerbatimSlow(r, s);
  char* at = r.block.get() + r.used;
  at[0] = '"';
  if (!s.empty()) std::memcpy(at + 1, s.data(), s.size());
  at[s.size() + 1] = '"';
  r.used += s.size() + 2;
  r.length += s.size() + 2;
}

// A colon and count spaces.
inline void putColonSpaced(Render& r, size_t count) {
  static constexpr std::string_view kColonSpaces = ":                                                               ";
  if (count < kColonSpaces.size()) return put(r, kColonSpaces.substr(0, count + 1));
  put(r, kColonSpaces);
  for (count -= kColonSpaces.size() - 1; count > 0;) {
    size_t n = std::min(count, kColonSpaces.size() - 1);
    put(r, kColonSpaces.substr(1, n));
    count -= n;
  }
}

// Opens a table with its first line; false when gofmt's layout closes it
// there, as it does an empty one.
bool openTable(Render& r, std::string_view opening, bool empty) {
  put(r, opening);
  if (empty && r.layout == Layout::Gofmt) {
    put(r, "}");
    return false;
  }
  put(r, "\n");
  return true;
}

// One map's field lines.
void putFields(Render& r, fieldMap map) {
  bool aligned = r.layout == Layout::Gofmt && map.size() > 1;
  if (aligned && r.counting) appendGofmtSpaces(map, r.fieldSpaces);
  for (const auto& [field, code] : map) {
    put(r, "\t\t\t");
    quote(r, field);
    if (aligned) {
      putColonSpaced(r, r.fieldSpaces[r.fieldSpacesUsed++]);
    } else {
      put(r, ": ");
    }
    quote(r, code);
    put(r, ",\n");
  }
}

// The records' strings lie scattered through the arenas, and the first pass
// would wait on memory at nearly every one: each record's are fetched into
// the cache this many records before their turn.
constexpr size_t kFetchAhead = 8;

inline void fetch(std::initializer_list<std::string_view> strings) {
  for (std::string_view s : strings) __builtin_prefetch(s.data());
}

void renderInto(Render& r, const collectResult& result, std::string_view importPath) {
  r.length = 0;
  r.quotedCount = 0;
  r.fieldSpacesUsed = 0;
  put(r, "// Code generated by grantsmith. DO NOT EDIT.\n\npackage perms\n\nimport \"");
  put(r, importPath);
  put(r, "\"\n\n");
  put(r, "// Perms 权限声明列表，启动时调用 engine.RegisterPerms(Perms) 同步到权限系统\n");
  const std::vector<permDecl>& perms = result.perms;
  bool open = openTable(r, "var Perms = []wardkit.PermDecl{", perms.empty());
  for (size_t k = 0; k < perms.size(); ++k) {
    if (k + kFetchAhead < perms.size()) fetch({perms[k + kFetchAhead].Code, perms[k + kFetchAhead].Name});
    const permDecl& perm = perms[k];
    put(r, "\t{Code: ");
    quote(r, perm.Code);
    put(r, ", Name: ");
    quote(r, perm.Name);
    put(r, "},\n");
  }
  put(r, open ? "}\n\n" : "\n\n");
  put(r, "// RoutePerms 路由-权限映射，启动时调用 engine.RegisterRoutePerms(RoutePerms)\n");
  const std::vector<routePermDecl>& routes = result.routePerms;
  open = openTable(r, "var RoutePerms = []wardkit.RoutePermDecl{", routes.empty());
  for (size_t k = 0; k < routes.size(); ++k) {
    if (k + kFetchAhead < routes.size()) {
      const routePermDecl& ahead = routes[k + kFetchAhead];
      fetch({ahead.Method, ahead.Path, ahead.PermCode, ahead.DataCode});
    }
    const routePermDecl& route = routes[k];
    put(r, "\t{Method: ");
    quote(r, route.Method);
    put(r, ", Path: ");
    quote(r, route.Path);
    put(r, ", PermCode: ");
    quote(r, route.PermCode);
    put(r, ", DataCode: ");
    quote(r, route.DataCode);
    put(r, "},\n");
  }
  put(r, open ? "}\n\n" : "\n\n");
  put(r, "// FieldPerms 字段权限映射，启动时调用 engine.RegisterFieldPerms(FieldPerms)\n");
  const auto& fieldPerms = result.fieldPerms;
  open = openTable(r, "var FieldPerms = map[string]wardkit.FieldPermMap{", fieldPerms.empty());
  for (size_t k = 0; k < fieldPerms.size(); ++k) {
    // The maps' entries a few keys ahead, then the strings of those that
    // came into the cache a few keys before.
    if (k + kFetchAhead < fieldPerms.size()) {
      const auto& [key, maps] = fieldPerms[k + kFetchAhead];
      fetch({key, {reinterpret_cast<const char*>(maps.Request.data()), 1},
             {reinterpret_cast<const char*>(maps.Response.data()), 1}});
    }
    if (k + kFetchAhead / 2 < fieldPerms.size()) {
      const fieldPermMap& maps = fieldPerms[k + kFetchAhead / 2].second;
      for (fieldMap map : {maps.Request, maps.Response}) {
        for (const auto& [field, code] : map) fetch({field, code});
      }
    }
    const auto& [routeKey, fields] = fieldPerms[k];
    put(r, "\t");
    quote(r, routeKey);
    if (!openTable(r, ": {", fields.Request.empty() && fields.Response.empty())) {
      put(r, ",\n");
      continue;
    }
    for (auto [label, map] : {std::pair<std::string_view, fieldMap>{"\t\tRequest: map[string]string{\n", fields.Request},
                              {"\t\tResponse: map[string]string{\n", fields.Response}}) {
      if (map.empty()) continue;
      put(r, label);
      putFields(r, map);
      put(r, "\t\t},\n");
    }
    put(r, "\t},\n");
  }
  put(r, open ? "}\n" : "\n");
}

// Counts the file for result; r is then ready to write it.
Render countRendered(const collectResult& result, std::string_view importPath, Layout layout) {
  Render r;
  r.layout = layout;
  size_t quotedStrings = 2 * result.perms.size() + 4 * result.routePerms.size();
  for (const auto& [routeKey, fields] : result.fieldPerms) {
    quotedStrings += 1 + 2 * (fields.Request.size() + fields.Response.size());
  }
  r.verbatim.reserve(quotedStrings / 64 + 1);
  renderInto(r, result, importPath);
  r.counting = false;
  r.block = std::make_unique_for_overwrite<char[]>(kOutBlock);
  return r;
}

// Renders the counted file again, into the file or text.
void writeRendered(Render& r, const collectResult& result, std::string_view importPath) {
  renderInto(r, result, importPath);
  flushBlock(r);
}

}  // namespace

std::string registryDirectory(std::string_view dir) { return joinPath(dir, "internal", "perms"); }

std::string registryFilePath(std::string_view dir) { return joinPath(registryDirectory(dir), "perms.go"); }

std::string registryCounts(const collectResult& result) {
  std::string counts = "(";
  counts += std::to_string(result.perms.size());
  counts += " perms, ";
  counts += std::to_string(result.routePerms.size());
  counts += " routes, ";
  counts += std::to_string(result.fieldPerms.size());
  counts += " field maps)";
  return counts;
}

std::string renderRegistry(const collectResult& result, std::string_view importPath, Layout layout) {
  Render r = countRendered(result, importPath, layout);
  std::string text;
  text.reserve(r.length);
  r.text = &text;
  writeRendered(r, result, importPath);
  return text;
}

std::optional<Error> generate(const collectResult& result, std::string_view dir, std::string_view importPath,
                              Layout layout) {
  std::string outDir = registryDirectory(dir);
  // A NUL byte would cut the path short at the system call.
  if (outDir.find('\0') != std::string::npos) {
    return wrap("创建目录失败", systemError("mkdir", outDir, EINVAL));
  }
  if (auto err = makeDirectories(outDir)) return wrap("创建目录失败", *err);
  std::string outFile = registryFilePath(dir);

  Render rendered = countRendered(result, importPath, layout);
  auto opened = openRegistryFile(outFile, rendered.length);
  if (auto* err = std::get_if<Error>(&opened)) return *err;
  RegistryFile& file = std::get<RegistryFile>(opened);
  rendered.file = &file;
  writeRendered(rendered, result, importPath);
  if (auto err = closeRegistryFile(file)) return err;

  writeAll(STDOUT_FILENO, "grantsmith: generated " + outFile + " " + registryCounts(result) + "\n");
  return std::nullopt;
}
