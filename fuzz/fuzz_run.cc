// A whole run in memory: decode, collect, render. Aborts on the first broken
// rule of those that hold for every input:
//  - a failure of the reader is one line of valid UTF-8 without control
//    characters that ends in "(line L, column C)", L within the input;
//  - an input that decodes is strict JSON at most kJsonMaxDepth deep (by an
//    independent validator), and no longer decodes once its last byte is cut;
//    strict JSON within that depth fails only on a value of the wrong kind
//    or for want of a description, and one that decodes has a description;
//  - a public route not marked public is warned about, and warnings begin
//    with "WARN: ";
//  - every string of the model is valid UTF-8;
//  - the tables are consistent: codes declared once and never empty, every
//    route's code and data code declared, field maps keyed by route keys;
//  - the file is valid UTF-8 that ends in a line feed and holds no carriage
//    return, and reads back to exactly the tables, with route keys and field
//    names in strictly ascending byte order;
//  - in gofmt's layout it differs only in the spaces after a field's colon
//    and in empty tables closed on their opening line.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "collect.h"
#include "generate.h"
#include "input.h"
#include "json/reader.h"
#include "model_walk.h"
#include "out_buffer.h"
#include "unicode.h"

namespace {

int gReport = STDERR_FILENO;  // the real standard error, kept before libFuzzer closes it

void check(bool ok, const char* what) {
  if (ok) return;
  std::string line = "fuzz_run: broken rule: ";
  line += what;
  line += '\n';
  if (write(gReport, line.data(), line.size()) < 0) {
    // nothing more to do: abort below
  }
  std::abort();
}

bool bytesLess(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  return c < 0 || (c == 0 && a.size() < b.size());
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (decodeUtf8(s, i) == kInvalidUtf8) return false;
  }
  return true;
}

// ---- An independent strict JSON validator (any byte >= 0x80 in strings).

struct Validator {
  std::string_view s;
  size_t i = 0;
  int depth = 0;

  bool at(char c) const { return i < s.size() && s[i] == c; }
  void space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool digits() {
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  }
  bool number() {
    if (at('-')) ++i;
    if (at('0')) {
      ++i;
    } else if (!digits()) {
      return false;
    }
    if (at('.')) {
      ++i;
      if (!digits()) return false;
    }
    if (at('e') || at('E')) {
      ++i;
      if (at('+') || at('-')) ++i;
      if (!digits()) return false;
    }
    return true;
  }
  bool string() {
    ++i;  // the opening quote
    while (i < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"') {
        ++i;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        ++i;
        continue;
      }
      if (i + 1 >= s.size()) return false;
      char e = s[i + 1];
      if (e == 'u') {
        if (i + 6 > s.size()) return false;
        for (size_t k = i + 2; k < i + 6; ++k) {
          if (!std::strchr("0123456789abcdefABCDEF", s[k]) || s[k] == '\0') return false;
        }
        i += 6;
      } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
        i += 2;
      } else {
        return false;
      }
    }
    return false;
  }
  bool literal(std::string_view word) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  }
  bool container(char close) {
    if (++depth > kJsonMaxDepth) return false;
    ++i;
    space();
    if (at(close)) {
      ++i;
      --depth;
      return true;
    }
    for (;;) {
      space();
      if (close == '}') {
        if (!at('"') || !string()) return false;
        space();
        if (!at(':')) return false;
        ++i;
      }
      if (!value()) return false;
      space();
      if (at(',')) {
        ++i;
        continue;
      }
      if (!at(close)) return false;
      ++i;
      --depth;
      return true;
    }
  }
  bool value() {
    space();
    if (i >= s.size()) return false;
    switch (s[i]) {
      case '{': return container('}');
      case '[': return container(']');
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }
  bool document() {
    if (!value()) return false;
    space();
    return i == s.size();
  }
};

bool strictJson(std::string_view s) { return Validator{s}.document(); }

// ---- Failures.

bool parseNumber(std::string_view& s, size_t& n) {
  size_t k = 0;
  n = 0;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9' && k < 12) n = n * 10 + static_cast<size_t>(s[k++] - '0');
  s.remove_prefix(k);
  return k > 0;
}

void checkFailure(std::string_view bytes, const std::string& text) {
  check(!text.empty(), "a failure says what failed");
  check(validUtf8(text), "a failure message is valid UTF-8");
  for (size_t i = 0; i < text.size();) {
    char32_t c = decodeUtf8(text, i);
    check(c >= 0x20 && c != 0x7F, "a failure message is one line without control characters");
  }
  size_t at = text.rfind(" (line ");
  check(at != std::string::npos, "a failure gives its line");
  std::string_view tail = std::string_view(text).substr(at + 7);
  size_t line = 0, column = 0;
  bool shaped = parseNumber(tail, line) && tail.starts_with(", column ");
  tail.remove_prefix(shaped ? 9 : 0);
  shaped = shaped && parseNumber(tail, column) && tail == ")";
  check(shaped, "a failure ends in (line L, column C)");
  size_t lines = 1;
  for (char c : bytes) lines += c == '\n';
  check(line >= 1 && line <= lines && column >= 1, "a failure's line lies within the input");
}

// ---- The rendered file read back.

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // the file uses lower-case hex only
}

// The Go string literal at text[pos], decoded; pos moves past it. Checks that
// printable characters stand as themselves and only the others are escaped.
std::string unquote(std::string_view text, size_t& pos) {
  check(pos < text.size() && text[pos] == '"', "a quoted string starts with a double quote");
  ++pos;
  std::string out;
  for (;;) {
    check(pos < text.size(), "a quoted string ends on its line");
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c != '\\') {
      size_t start = pos;
      char32_t ch = decodeUtf8(text, pos);
      check(ch != kInvalidUtf8 && ch >= 0x20 && ch != 0x7F, "a quoted string holds no raw control byte");
      check(ch < 0x80 || isPrintable(ch), "only printable characters stand unescaped");
      out.append(text.substr(start, pos - start));
      continue;
    }
    check(pos + 1 < text.size(), "an escape is complete");
    char e = text[pos + 1];
    pos += 2;
    static constexpr std::string_view kNamed = "\"\\abfnrtv";
    static constexpr std::string_view kValue = "\"\\\a\b\f\n\r\t\v";
    if (size_t k = kNamed.find(e); k != std::string_view::npos) {
      out += kValue[k];
      continue;
    }
    int digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    check(digits > 0, "an escape is one Go knows");
    check(pos + digits <= text.size(), "an escape has all its hex digits");
    uint32_t value = 0;
    for (int k = 0; k < digits; ++k) {
      int d = hexDigit(text[pos + k]);
      check(d >= 0, "an escape has all its hex digits");
      value = value << 4 | static_cast<uint32_t>(d);
    }
    pos += digits;
    if (e == 'x') {
      check(value < 0x20 || value >= 0x7F, "printable ASCII is never hex-escaped");
      out += static_cast<char>(value);
    } else {
      check(value >= 0x80 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF),
            "a \\u escape names a non-ASCII scalar value");
      check(!isPrintable(value), "printable characters are never \\u-escaped");
      check((value < 0x10000) == (e == 'u'), "\\U only for characters beyond U+FFFF");
      appendUtf8(out, value);
    }
  }
}

struct Cursor {
  std::string_view text;
  size_t pos = 0;

  bool take(std::string_view s) {
    if (text.substr(pos, s.size()) != s) return false;
    pos += s.size();
    return true;
  }
  void expect(std::string_view s, const char* what) { check(take(s), what); }
  // Blank lines and // comments.
  void skipGaps() {
    for (;;) {
      if (take("\n")) continue;
      if (!text.substr(pos).starts_with("//")) return;
      size_t nl = text.find('\n', pos);
      pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
  }
  std::string quoted() { return unquote(text, pos); }
};

void readFieldMap(Cursor& c, std::string_view label, const fieldMap& want) {
  std::string head = "\t\t" + std::string(label) + ": map[string]string{\n";
  bool present = c.take(head);
  check(present == !want.empty(), "a field map is written exactly when it has fields");
  if (!present) return;
  std::string previous;
  size_t n = 0;
  while (!c.take("\t\t},\n")) {
    c.expect("\t\t\t", "a field line is indented three tabs");
    std::string field = c.quoted();
    c.expect(": ", "a field line has a colon");
    std::string code = c.quoted();
    c.expect(",\n", "a field line ends in a comma");
    check(n == 0 || bytesLess(previous, field), "field names are in strictly ascending byte order");
    check(n < want.size() && field == want[n].first && code == want[n].second,
          "field lines read back to the collected map");
    previous = std::move(field);
    ++n;
  }
  check(n == want.size(), "every collected field is written");
}

// gofmt's layout brought back to the fixed one: one space after a field's
// colon, and an empty table opened and closed on lines of their own.
std::string asFixedLayout(std::string_view text) {
  std::string fixed;
  while (!text.empty()) {
    std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    if (line.starts_with("var ") && line.ends_with("{}")) {
      fixed.append(line.substr(0, line.size() - 1)).append("\n}\n");
    } else if (line.starts_with("\t\"") && line.ends_with(": {},")) {
      fixed.append(line.substr(0, line.size() - 2)).append("\n\t},\n");
    } else if (line.starts_with("\t\t\t\"")) {
      // The key's literal ends at the first quote no backslash escapes.
      size_t at = 4;
      while (at < line.size() && line[at] != '"') at += line[at] == '\\' ? 2 : 1;
      size_t value = at + 2 <= line.size() ? line.find_first_not_of(' ', at + 2) : std::string_view::npos;
      check(value != std::string_view::npos, "a field line holds a key, a colon and a code");
      fixed.append(line.substr(0, at + 2)).append(" ").append(line.substr(value)).append("\n");
    } else {
      fixed.append(line).append("\n");
    }
  }
  return fixed;
}

void readBack(std::string_view text, const collectResult& r) {
  check(!text.empty() && text.back() == '\n', "the file ends in a line feed");
  check(text.find('\r') == std::string_view::npos, "the file holds no carriage return");
  check(validUtf8(text), "the file is valid UTF-8");
  size_t firstEnd = text.find('\n');
  std::string_view first = text.substr(0, firstEnd);
  check(first.starts_with("// Code generated ") && first.ends_with(" DO NOT EDIT."),
        "the first line marks the file as generated");

  Cursor c{text, firstEnd + 1};
  c.skipGaps();
  c.expect("package perms\n", "package clause");
  c.skipGaps();
  c.expect("import \"" + std::string(kDefaultImportPath) + "\"\n", "import of the library");

  c.skipGaps();
  c.expect("var Perms = []wardkit.PermDecl{\n", "Perms opens");
  size_t n = 0;
  while (c.take("\t{Code: ")) {
    std::string code = c.quoted();
    c.expect(", Name: ", "perm line shape");
    std::string name = c.quoted();
    c.expect("},\n", "perm line shape");
    check(n < r.perms.size() && code == r.perms[n].Code && name == r.perms[n].Name,
          "perm lines read back to the collected perms");
    ++n;
  }
  check(n == r.perms.size(), "every perm is written");
  c.expect("}\n", "Perms closes");

  c.skipGaps();
  c.expect("var RoutePerms = []wardkit.RoutePermDecl{\n", "RoutePerms opens");
  n = 0;
  while (c.take("\t{Method: ")) {
    std::string method = c.quoted();
    c.expect(", Path: ", "route line shape");
    std::string path = c.quoted();
    c.expect(", PermCode: ", "route line shape");
    std::string code = c.quoted();
    c.expect(", DataCode: ", "route line shape");
    std::string data = c.quoted();
    c.expect("},\n", "route line shape");
    check(n < r.routePerms.size(), "no route line beyond the collected routes");
    const routePermDecl& want = r.routePerms[n];
    check(method == want.Method && path == want.Path && code == want.PermCode && data == want.DataCode,
          "route lines read back to the collected routes");
    ++n;
  }
  check(n == r.routePerms.size(), "every route is written");
  c.expect("}\n", "RoutePerms closes");

  c.skipGaps();
  c.expect("var FieldPerms = map[string]wardkit.FieldPermMap{\n", "FieldPerms opens");
  auto it = r.fieldPerms.begin();
  std::string previous;
  n = 0;
  while (c.take("\t\"")) {
    --c.pos;  // back to the opening quote
    std::string key = c.quoted();
    c.expect(": {\n", "route key line shape");
    check(n == 0 || bytesLess(previous, key), "route keys are in strictly ascending byte order");
    check(it != r.fieldPerms.end() && key == it->first, "route keys read back to the collected keys");
    readFieldMap(c, "Request", it->second.Request);
    readFieldMap(c, "Response", it->second.Response);
    c.expect("\t},\n", "route entry closes");
    previous = std::move(key);
    ++it;
    ++n;
  }
  check(it == r.fieldPerms.end(), "every field map is written");
  c.expect("}\n", "FieldPerms closes");
  check(c.pos == text.size(), "nothing follows FieldPerms");
}

// ---- The collected tables on their own.

void checkTables(const collectResult& r, const ModelWalk& walk) {
  std::set<std::string_view> declared;
  for (const permDecl& perm : r.perms) {
    check(!perm.Code.empty(), "no empty code is declared");
    check(declared.insert(perm.Code).second, "no code is declared twice");
  }
  check(r.routePerms.size() == walk.routesWithPerm, "one route permission per route with a perm");
  std::set<std::string> routeKeys;
  for (const routePermDecl& route : r.routePerms) {
    check(!route.PermCode.empty() && declared.count(route.PermCode), "a route's code is declared");
    std::string data = route.PermCode.starts_with("api:") ? "data:" + std::string(route.PermCode.substr(4)) : "";
    check(route.DataCode == data, "a route's data code follows from its code");
    check(data.empty() || declared.count(route.DataCode), "a route's data code is declared");
    for (char ch : route.Method) check(ch < 'a' || ch > 'z', "methods are upper case");
    routeKeys.insert(std::string(route.Method) + " " + std::string(route.Path));
  }
  for (const auto& [key, maps] : r.fieldPerms) {
    check(routeKeys.count(std::string(key)) == 1, "field maps are keyed by a route's key");
    check(!maps.Request.empty() || !maps.Response.empty(), "a field map entry has fields");
    for (const fieldMap* map : {&maps.Request, &maps.Response}) {
      for (size_t i = 0; i < map->size(); ++i) {
        const auto& [field, code] = (*map)[i];
        check(!code.empty() && declared.count(code), "a field's code is declared");
        check(i == 0 || bytesLess((*map)[i - 1].first, field), "field names are unique and ascending");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int fd = dup(STDERR_FILENO);
  if (fd >= 0) gReport = fd;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool strict = strictJson(bytes);
  auto decoded = decodeInput(bytes);
  if (auto* err = std::get_if<Error>(&decoded)) {
    std::string text = errorText(*err);
    if (text.starts_with("no API description: ")) {
      check(strict, "only a document that decodes is found to have no description");
      return 0;
    }
    checkFailure(bytes, text);
    check(!strict || text.starts_with("cannot use "),
          "strict JSON within the depth limit fails only on a value of the wrong kind");
    return 0;
  }
  check(strict, "only strict JSON within the depth limit decodes");
  size_t last = bytes.find_last_not_of(" \t\n\r");
  check(last != std::string_view::npos, "a decoded input is not blank");
  check(std::holds_alternative<Error>(decodeInput(bytes.substr(0, last))),
        "an input cut before its last byte does not decode");

  const PluginInput& input = std::get<PluginInput>(decoded);
  check(input.Api != nullptr, "a decoded input has a description");
  ModelWalk walk = walkModel(input);
  check(walk.allUtf8, "every string of the model is valid UTF-8");
  OutBuffer warnings{-1, {}};
  collectResult result = collect(input, warnings);
  check(walk.routesWithPerm + walk.routesMarkedPublic == walk.routes || !warnings.pending.empty(),
        "a public route not marked public is warned about");
  check(warnings.pending.empty() || (warnings.pending.starts_with("WARN: ") && warnings.pending.ends_with('\n')),
        "warnings begin with WARN: and end in a line feed");
  checkTables(result, walk);
  std::string file = renderRegistry(result);
  readBack(file, result);
  check(asFixedLayout(renderRegistry(result, kDefaultImportPath, Layout::Gofmt)) == file,
        "gofmt's layout differs from the fixed one only in the spaces after a field's colon and in empty tables");
  return 0;
}
