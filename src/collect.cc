#include "collect.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <unordered_map>

#include "bytes.h"
#include "go_quote.h"
#include "out_buffer.h"
#include "unicode.h"

// Sets dataCode to the data code of apiCode, or to the empty string.
static void assignDataCode(std::string& dataCode, std::string_view apiCode) {
  dataCode.clear();
  if (apiCode.starts_with("api:")) dataCode.append("data:").append(apiCode.substr(4));
}

std::string apiToDataCode(std::string_view apiCode) {
  std::string dataCode;
  assignDataCode(dataCode, apiCode);
  return dataCode;
}

static std::string_view verbName(std::string_view part) {
  static constexpr std::pair<std::string_view, std::string_view> kVerbs[] = {
      {"read", "读取"},   {"write", "写入"},  {"create", "创建"}, {"update", "更新"},
      {"delete", "删除"}, {"list", "列表"},   {"detail", "详情"},
  };
  for (auto [verb, name] : kVerbs) {
    if (part == verb) return name;
  }
  return part;
}

// Sets name to the display name generated for code.
static void assignPermName(std::string& name, std::string_view code) {
  size_t colon = code.find(':');
  if (colon == std::string_view::npos) {
    name.assign(code);
    return;
  }
  name.clear();
  std::string_view rest = code.substr(colon + 1);  // the prefix is dropped
  for (bool firstPart = true;; firstPart = false) {
    size_t next = rest.find(':');
    if (!firstPart) name += '-';
    name += verbName(rest.substr(0, next));
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
}

std::string generatePermName(std::string_view code) {
  std::string name;
  assignPermName(name, code);
  return name;
}

// extractFieldPerms into fields, which is cleared first: a caller that keeps
// the list reuses its storage.
static void assignFieldPerms(std::vector<std::pair<std::string_view, std::string_view>>& fields,
                             std::span<const Member> members) {
  fields.clear();
  std::unordered_map<std::string_view, size_t> position;  // used once the list grows
  constexpr size_t kLinear = 8;
  for (const Member& member : members) {
    std::string_view permCode = member.PermValue();
    if (permCode.empty()) continue;
    std::string_view jsonName = member.JsonValue();
    std::string_view name = jsonName.empty() ? member.Name : jsonName;
    size_t found = fields.size();
    if (fields.size() <= kLinear) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].first == name) found = i;
      }
    } else {
      if (position.empty()) {
        for (size_t i = 0; i < fields.size(); ++i) position.emplace(fields[i].first, i);
      }
      auto it = position.find(name);
      if (it != position.end()) found = it->second;
    }
    if (found < fields.size()) {
      fields[found].second = permCode;
    } else {
      if (!position.empty()) position.emplace(name, fields.size());
      fields.emplace_back(name, permCode);
    }
  }
}

std::vector<std::pair<std::string_view, std::string_view>> extractFieldPerms(
    std::span<const Member> members) {
  std::vector<std::pair<std::string_view, std::string_view>> fields;
  assignFieldPerms(fields, members);
  return fields;
}

namespace {

// A hash of bytes, eight at a time: codes and route keys are short, and the
// length, mixed in first, lets the last word overlap the one before. A long
// string's words before its last sixteen bytes go in one by one, then the
// edge words of what is left.
uint64_t hashBytes(std::string_view bytes) {
  constexpr uint64_t kMultiplier = 0xbf58476d1ce4e5b9ull;
  uint64_t hash = 0x9e3779b97f4a7c15ull ^ bytes.size();
  auto mix = [&hash](uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 31;
  };
  for (; bytes.size() > kEdgeWordsExact; bytes.remove_prefix(8)) mix(load64(bytes.data()));
  EdgeWords words = edgeWords(bytes);
  if (!bytes.empty()) mix(words.head);
  if (bytes.size() > 8) mix(words.tail);
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  return hash;
}

// Entry numbers found by hash: open addressing over one array of 8-byte
// slots, so a lookup touches one or two cache lines however many entries
// there are. The entries live with the caller, which says which one holds
// the key sought. Numbers fit 32 bits: each entry stands for bytes of input.
class HashIndex {
 public:
  struct Found {
    uint32_t entry;
    bool added;  // no entry held the key: the number given is placed and returned
  };

  // Room for entries without growing on the way.
  void reserve(size_t entries) {
    size_t size = 16;
    while (size < 2 * (entries + 1)) size *= 2;
    if (size > slots_.size()) rehash(size);
  }

  // isKey(n) says whether entry n holds the key sought.
  template <typename IsKey>
  Found findOrAdd(uint64_t hash, uint32_t entry, IsKey isKey) {
    if (2 * (used_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
    uint32_t shortHash = static_cast<uint32_t>(hash);
    size_t mask = slots_.size() - 1;
    for (size_t i = shortHash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.entry == kFree) {
        slot = {shortHash, entry};
        ++used_;
        return {entry, true};
      }
      if (slot.hash == shortHash && isKey(slot.entry)) return {slot.entry, false};
    }
  }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;
  struct Slot {
    uint32_t hash = 0;
    uint32_t entry = kFree;
  };

  void rehash(size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    size_t mask = size - 1;
    for (const Slot& slot : old) {
      if (slot.entry == kFree) continue;
      size_t i = slot.hash & mask;
      while (slots_[i].entry != kFree) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// Route keys compare as "METHOD path", so that the method "GET /a" with the
// path "b" has the key of GET with "/a b".
bool hasRouteKey(const routePermDecl& route, std::string_view key) {
  size_t method = route.Method.size();
  return key.size() == method + 1 + route.Path.size() && key.starts_with(route.Method) && key[method] == ' ' &&
         key.substr(method + 1) == route.Path;
}

// Route keys in ascending byte order, sorted on 16-byte pieces of them held
// in records of their own: most comparisons need no key, which for large
// descriptions lies out of the cache. Records whose pieces tie are sorted
// again on the next piece.
struct KeyPiece {
  uint64_t head;     // key bytes [depth, depth + 8), big-endian, zero-padded
  uint64_t next;     // bytes [depth + 8, depth + 16)
  uint32_t length;   // the key's bytes from depth, at most 16
  uint32_t entry;    // its number in the list sorted
};

uint64_t bigEndianBytes(std::string_view key, size_t at) {
  unsigned char bytes[8] = {};
  if (at < key.size()) std::memcpy(bytes, key.data() + at, std::min<size_t>(8, key.size() - at));
  uint64_t value = 0;
  for (unsigned char byte : bytes) value = value << 8 | byte;
  return value;
}

void setPiece(KeyPiece& piece, std::string_view key, size_t depth) {
  piece.head = bigEndianBytes(key, depth);
  piece.next = bigEndianBytes(key, depth + 8);
  piece.length = static_cast<uint32_t>(key.size() > depth ? std::min<size_t>(key.size() - depth, 16) : 0);
}

// A method as given, and upper-cased in the result's arena.
struct UpperMethod {
  std::string_view given;
  std::string_view upper;
};

// Where a declared code first appeared, for the warning about a second name.
struct Declaration {
  uint32_t route;  // its number in routePerms
  bool generatedName;
};

struct Collection {
  explicit Collection(OutBuffer& out) : warnings(out) {}

  collectResult result;
  HashIndex seen;                          // declared codes, by number in result.perms
  std::vector<Declaration> declarations;   // one per entry of result.perms
  HashIndex routeKeys;                     // protected route keys, by their first number in result.routePerms
  std::vector<const Route*> routes;        // one per entry of result.routePerms
  // Route key to field permissions in order of first appearance, sorted
  // into result.fieldPerms at the end.
  std::vector<std::pair<std::string_view, fieldPermMap>> unsortedFields;
  // One per entry of result.routePerms: for the first route of a key, the
  // key's entry in unsortedFields, or kNoFields.
  std::vector<uint32_t> fieldEntries;
  // Pairs of code and dropped name already warned about.
  std::set<std::pair<std::string_view, std::string_view>> warnedNames;
  // The few methods that are not upper case already, each upper-cased once.
  std::vector<UpperMethod> upperMethods;
  // One per entry of unsortedFields: the start of its key, for the sort.
  std::vector<KeyPiece> keyPieces;
  OutBuffer& warnings;
  // Text being built: a string to store, the key of the protected route
  // being walked, and a warning. Their storage is reused from route to route.
  std::string scratch;
  std::string routeKey;
  std::string warning;
  std::vector<fieldPair> fields;  // one type's field permissions while they are gathered
};

// "handler H (GET /p)": the route as the public-route warning names it,
// whose wording is fixed.
void appendRoute(std::string& text, std::string_view handler, std::string_view method, std::string_view path) {
  text += "handler ";
  text += handler;
  text += " (";
  text += method;
  text += ' ';
  text += path;
  text += ')';
}

// handler "H" ("GET" "/p"): the route as every other warning names it, each
// value quoted as Go quotes a string, so that values that print alike (a
// trailing space, an invisible character) read differently.
void appendQuotedRoute(std::string& text, std::string_view handler, std::string_view method,
                       std::string_view path) {
  text += "handler ";
  appendQuoted(text, handler);
  text += " (";
  appendQuoted(text, method);
  text += ' ';
  appendQuoted(text, path);
  text += ')';
}

void appendProtectedRoute(std::string& text, const Collection& c, uint32_t route) {
  const routePermDecl& decl = c.result.routePerms[route];
  appendQuotedRoute(text, c.routes[route]->Handler, decl.Method, decl.Path);
}

// A summary that differs from the name a code was declared with is dropped;
// says so once per code and dropped name.
void warnSecondName(Collection& c, uint32_t perm, std::string_view name, uint32_t route) {
  const permDecl& kept = c.result.perms[perm];
  if (name == kept.Name || !c.warnedNames.emplace(kept.Code, name).second) return;
  const Declaration& first = c.declarations[perm];
  std::string& warning = c.warning;
  warning.assign("WARN: perm ");
  appendQuoted(warning, kept.Code);
  warning += first.generatedName ? " keeps the generated name " : " keeps the name ";
  appendQuoted(warning, kept.Name);
  warning += " of ";
  appendProtectedRoute(warning, c, first.route);
  warning += " and drops the summary ";
  appendQuoted(warning, name);
  warning += " of ";
  appendProtectedRoute(warning, c, route);
  warning += '\n';
  appendMessage(c.warnings, warning);
}

// Declares code once; the first appearance fixes its name. route is the
// number in routePerms of the route being walked.
void addPerm(Collection& c, std::string_view code, std::string_view name, uint32_t route) {
  if (code.empty()) return;
  std::vector<permDecl>& perms = c.result.perms;
  auto found = c.seen.findOrAdd(hashBytes(code), static_cast<uint32_t>(perms.size()),
                                [&](uint32_t n) { return perms[n].Code == code; });
  if (!found.added) {
    if (!name.empty()) warnSecondName(c, found.entry, name, route);
    return;
  }
  std::string_view storedName = name;
  if (name.empty()) {
    assignPermName(c.scratch, code);
    storedName = c.result.arena->store(c.scratch);
  }
  perms.push_back(permDecl{code, storedName});
  c.declarations.push_back(Declaration{route, name.empty()});
}

// Copies pairs into the result's arena, where they stay put.
fieldMap storeFields(collectResult& result, const std::vector<fieldPair>& pairs) {
  if (pairs.empty()) return {};
  auto* at = static_cast<fieldPair*>(result.arena->allocate(pairs.size() * sizeof(fieldPair), alignof(fieldPair)));
  std::uninitialized_copy(pairs.begin(), pairs.end(), at);
  return fieldMap(at, pairs.size());
}

// One type's field permissions, stored, their codes declared.
fieldMap addTypeFields(Collection& c, const TypeDef* type, uint32_t route) {
  if (!type) return {};
  assignFieldPerms(c.fields, type->Members);
  for (auto [field, code] : c.fields) addPerm(c, code, "", route);
  std::sort(c.fields.begin(), c.fields.end());
  return storeFields(c.result, c.fields);
}

constexpr uint32_t kNoFields = UINT32_MAX;

// Field maps are kept in order of first appearance, found through the first
// route of their key (first); sorted once at the end.
void fieldStep(Collection& c, const Route& route, uint32_t number, uint32_t first) {
  c.fieldEntries.push_back(kNoFields);
  fieldPermMap entry{addTypeFields(c, route.RequestType, number), addTypeFields(c, route.ResponseType, number)};
  if (entry.Request.empty() && entry.Response.empty()) return;
  auto& fieldPerms = c.unsortedFields;
  uint32_t& at = c.fieldEntries[first];
  if (at != kNoFields) {
    fieldPerms[at].second = entry;  // the earlier maps stay stored, unused
    return;
  }
  at = static_cast<uint32_t>(fieldPerms.size());
  std::string_view key = c.result.arena->store(c.routeKey);
  KeyPiece& piece = c.keyPieces.emplace_back();
  setPiece(piece, key, 0);
  piece.entry = at;
  fieldPerms.emplace_back(key, entry);
}

// Appends "request a, b" for the perm-tagged fields of one type, if any.
void appendTaggedFields(std::string& text, std::string_view side, const TypeDef* type) {
  if (!type) return;
  auto fields = extractFieldPerms(type->Members);
  if (fields.empty()) return;
  if (!text.ends_with(": ")) text += "; ";
  text += side;
  for (size_t i = 0; i < fields.size(); ++i) {
    text += i == 0 ? " " : ", ";
    appendQuoted(text, fields[i].first);
  }
}

// Field permissions belong to protected routes: the tags of a public one
// guard nothing, which the author should hear about.
void warnPublicFieldTags(Collection& c, const Route& route, std::string_view method) {
  std::string& warning = c.warning;
  warning.assign("WARN: ");
  appendQuotedRoute(warning, route.Handler, method, route.Path);
  warning += " is public, its fields' perm tags are not registered: ";
  size_t bare = warning.size();
  appendTaggedFields(warning, "request", route.RequestType);
  appendTaggedFields(warning, "response", route.ResponseType);
  if (warning.size() == bare) return;
  warning += '\n';
  appendMessage(c.warnings, warning);
}

// The number in routePerms of the first protected route with the key of
// route number (number itself when it is the first).
uint32_t firstWithRouteKey(Collection& c, uint32_t number) {
  const std::vector<routePermDecl>& routePerms = c.result.routePerms;
  std::string_view key = c.routeKey;
  return c.routeKeys.findOrAdd(hashBytes(key), number, [&](uint32_t n) { return hasRouteKey(routePerms[n], key); })
      .entry;
}

void warnRepeatedRoute(Collection& c, uint32_t number, uint32_t first) {
  if (first == number) return;
  std::string& warning = c.warning;
  warning.assign("WARN: ");
  appendProtectedRoute(warning, c, number);
  warning += " repeats the protected route of handler ";
  appendQuoted(warning, c.routes[first]->Handler);
  warning += ", so the route has two permission rules\n";
  appendMessage(c.warnings, warning);
}

// Fills sorted with the entries of fieldPerms in ascending key order, pieces
// holding the first piece of each entry's key. Zero padding orders a key
// before a longer one it begins, and two keys whose pieces and lengths tie at
// 16 are the same up to there: their order is that of their next pieces.
void sortFieldPerms(const std::vector<std::pair<std::string_view, fieldPermMap>>& fieldPerms,
                    std::vector<KeyPiece>& pieces, std::vector<std::pair<std::string_view, fieldPermMap>>& sorted) {
  auto less = [](const KeyPiece& a, const KeyPiece& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    return a.length < b.length;
  };
  struct Range {
    size_t first, last, depth;
  };
  std::vector<Range> ranges{{0, pieces.size(), 0}};
  while (!ranges.empty()) {
    Range range = ranges.back();
    ranges.pop_back();
    if (range.depth > 0) {
      for (size_t i = range.first; i < range.last; ++i) {
        setPiece(pieces[i], fieldPerms[pieces[i].entry].first, range.depth);
      }
    }
    std::sort(pieces.begin() + static_cast<std::ptrdiff_t>(range.first),
              pieces.begin() + static_cast<std::ptrdiff_t>(range.last), less);
    for (size_t i = range.first; i < range.last;) {
      size_t j = i + 1;
      while (j < range.last && !less(pieces[i], pieces[j])) ++j;
      // Unique keys tie only where both go on past the piece.
      if (j - i > 1 && pieces[i].length == 16) ranges.push_back({i, j, range.depth + 16});
      i = j;
    }
  }
  sorted.reserve(fieldPerms.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    sorted.push_back(fieldPerms[pieces[i].entry]);
  }
}

// What makes a value that reaches the registry file a likely mistake: white
// space at an end, or within it a character that does not print (a control
// character, a zero-width space, a direction mark: what the quoted form
// escapes); the empty view when neither.
std::string_view valueFault(std::string_view value) {
  // Nearly every value quotes as itself, found by quoting's own scan: then
  // every character prints, and the space is its only white space.
  if (quotedBodySize(value) == value.size()) {
    bool spaceAtEnd = !value.empty() && (value.front() == ' ' || value.back() == ' ');
    return spaceAtEnd ? "white space at an end" : std::string_view();
  }
  std::string_view trimmed = trimSpace(value);
  bool spaceAtEnd = trimmed.size() != value.size();
  bool unprintable = hasNonPrintable(trimmed);
  if (spaceAtEnd && unprintable) return "white space at an end and a character that does not print";
  if (spaceAtEnd) return "white space at an end";
  if (unprintable) return "a character that does not print";
  return {};
}

// A protected route's code, method and path go into the file as they
// stand, where a stray space or an invisible character matches nothing.
void warnValueFaults(Collection& c, const Route& route, std::string_view method, std::string_view permCode) {
  const std::pair<std::string_view, std::string_view> values[] = {
      {"perm code", permCode}, {"method", method}, {"path", route.Path}};
  for (auto [what, value] : values) {
    std::string_view fault = valueFault(value);
    if (fault.empty()) continue;
    std::string& warning = c.warning;
    warning.assign("WARN: ");
    appendQuotedRoute(warning, route.Handler, method, route.Path);
    warning += " has a ";
    warning += what;
    warning += " with ";
    warning += fault;
    warning += ": ";
    appendQuoted(warning, value);
    warning += '\n';
    appendMessage(c.warnings, warning);
  }
}

// A route without perm whose properties hold a key that is perm, summary or
// public but for its letter case or surrounding white space: only the exact
// keys are read, which the public-route warning alone does not show.
void warnNearKeys(Collection& c, const Route& route, std::string_view method) {
  const PropertyMap* properties = route.AtDoc.Properties;
  if (!properties) return;
  for (std::string_view key : properties->NearKeys) {
    std::string& warning = c.warning;
    warning.assign("WARN: ");
    appendQuotedRoute(warning, route.Handler, method, route.Path);
    warning += " has no perm, but a property key ";
    appendQuoted(warning, key);
    warning += ": only the exact key ";
    appendQuoted(warning, nearPropertyKey(key));
    warning += " is read\n";
    appendMessage(c.warnings, warning);
  }
}

// A description that gives no route at all most likely lost them to a
// misspelt key, a host's change of format or a hand edit: what was missing.
void warnNoRoutes(Collection& c, const ApiSpec& api) {
  std::string& warning = c.warning;
  warning.assign("WARN: the description holds no routes, so the tables are empty: ");
  if (!api.HasService) {
    warning += "Api has no \"Service\"";
  } else if (api.Service.Groups.empty()) {
    warning += "Api.Service has no \"Groups\"";
  } else {
    warning += "no group in Api.Service.Groups has a route under \"Routes\"";
  }
  warning += '\n';
  appendMessage(c.warnings, warning);
}

// The method upper-cased: as given when it is already, else stored once per
// distinct method (a description uses a handful), up to a bound.
std::string_view upperMethod(Collection& c, std::string_view method) {
  bool plainUpper = std::all_of(method.begin(), method.end(), [](char ch) {
    return static_cast<unsigned char>(ch) < 0x80 && !(ch >= 'a' && ch <= 'z');
  });
  if (plainUpper) return method;
  for (const UpperMethod& known : c.upperMethods) {
    if (known.given == method) return known.upper;
  }
  std::string_view upper = c.result.arena->store(upperSimple(method));
  constexpr size_t kKnownMethods = 16;
  if (c.upperMethods.size() < kKnownMethods) c.upperMethods.push_back({method, upper});
  return upper;
}

void walkRoute(Collection& c, const Route& route) {
  StringArena& arena = *c.result.arena;
  std::string_view method = upperMethod(c, route.Method);
  std::string_view path = route.Path;

  std::string_view permCode, permName;
  // Only the exact value "true" marks a route as meant to be public.
  bool markedPublic = false;
  if (const PropertyMap* properties = route.AtDoc.Properties) {
    for (const auto& [key, value] : properties->entries()) {  // each key once
      if (key == "perm") permCode = value;
      else if (key == "summary") permName = value;
      else if (key == "public") markedPublic = value == "true";
    }
  }
  if (permCode.empty()) {
    if (!markedPublic) {
      std::string& warning = c.warning;
      warning.assign("WARN: ");
      appendRoute(warning, route.Handler, method, path);
      warning += " has no perm declaration, treated as public\n";
      appendMessage(c.warnings, warning);
    }
    warnNearKeys(c, route, method);
    // Tagged fields are unguarded on a public route, whether meant or not.
    warnPublicFieldTags(c, route, method);
    return;
  }
  warnValueFaults(c, route, method, permCode);
  if (markedPublic) {
    std::string& warning = c.warning;
    warning.assign("WARN: ");
    appendQuotedRoute(warning, route.Handler, method, path);
    warning += " is marked public but declares perm ";
    appendQuoted(warning, permCode);
    warning += ", so it stays protected\n";
    appendMessage(c.warnings, warning);
  }
  assignDataCode(c.scratch, permCode);
  std::string_view dataCode = arena.store(c.scratch);
  // The route's entry comes first, so that declarations can name it; the
  // tables are separate lists, so their order of appending is not seen.
  uint32_t number = static_cast<uint32_t>(c.result.routePerms.size());
  c.result.routePerms.push_back(routePermDecl{method, path, permCode, dataCode});
  c.routes.push_back(&route);
  c.routeKey.assign(method).append(1, ' ').append(path);
  uint32_t first = firstWithRouteKey(c, number);
  warnRepeatedRoute(c, number, first);
  addPerm(c, permCode, permName, number);
  addPerm(c, dataCode, "", number);
  fieldStep(c, route, number, first);
}

}  // namespace

collectResult collect(const PluginInput& input, OutBuffer& warnings) {
  Collection c(warnings);
  c.result.arena = std::make_unique<StringArena>();
  if (input.Api) {
    // Each route gives at most one route entry and mostly two codes: the
    // tables then grow without copying themselves on the way.
    size_t routes = 0;
    for (const Group& group : input.Api->Service.Groups) routes += group.Routes.size();
    c.result.routePerms.reserve(routes);
    c.routes.reserve(routes);
    c.routeKeys.reserve(routes);
    c.result.perms.reserve(2 * routes);
    c.declarations.reserve(2 * routes);
    c.seen.reserve(2 * routes);
    c.fieldEntries.reserve(routes);
    c.unsortedFields.reserve(routes);
    c.keyPieces.reserve(routes);
    if (routes == 0) warnNoRoutes(c, *input.Api);
    for (const Group& group : input.Api->Service.Groups) {
      for (const Route& route : group.Routes) walkRoute(c, route);
    }
    sortFieldPerms(c.unsortedFields, c.keyPieces, c.result.fieldPerms);
  }
  flush(c.warnings);
  return std::move(c.result);
}

collectResult collect(const PluginInput& input) {
  OutBuffer warnings{STDERR_FILENO, {}};
  return collect(input, warnings);
}
