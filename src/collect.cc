#include "collect.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>

#include "out_buffer.h"
#include "unicode.h"

std::string apiToDataCode(std::string_view apiCode) {
  if (!apiCode.starts_with("api:")) return {};
  std::string dataCode = "data:";
  dataCode += apiCode.substr(4);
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

std::string generatePermName(std::string_view code) {
  size_t colon = code.find(':');
  if (colon == std::string_view::npos) return std::string(code);
  std::string name;
  std::string_view rest = code.substr(colon + 1);  // the prefix is dropped
  for (bool firstPart = true;; firstPart = false) {
    size_t next = rest.find(':');
    if (!firstPart) name += '-';
    name += verbName(rest.substr(0, next));
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return name;
}

std::string_view extractTagValue(std::string_view tag, std::string_view key) {
  while (tag.starts_with('`')) tag.remove_prefix(1);
  while (tag.ends_with('`')) tag.remove_suffix(1);
  std::string search(key);
  search += ":\"";
  size_t at = tag.find(search);
  if (at == std::string_view::npos) return {};
  std::string_view after = tag.substr(at + search.size());
  size_t close = after.find('"');
  if (close == std::string_view::npos) return {};
  std::string_view value = after.substr(0, close);
  if (key == "json") {
    value = value.substr(0, value.find(','));
    if (value == "-") return {};
  }
  return value;
}

std::vector<std::pair<std::string_view, std::string_view>> extractFieldPerms(
    const std::vector<Member>& members) {
  std::vector<std::pair<std::string_view, std::string_view>> fields;
  std::unordered_map<std::string_view, size_t> position;  // used once the list grows
  constexpr size_t kLinear = 8;
  for (const Member& member : members) {
    std::string_view permCode = extractTagValue(member.Tag, "perm");
    if (permCode.empty()) continue;
    std::string_view jsonName = extractTagValue(member.Tag, "json");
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
  return fields;
}

namespace {

// A hash map over one array with open addressing, so a lookup touches one or
// two cache lines however many entries there are. Entries are never removed.
template <typename Key, typename Value, typename Hash>
class FlatMap {
 public:
  struct Found {
    Value* value;
    bool added;  // key was missing and now holds the value given
  };

  Found findOrAdd(const Key& key, const Value& value) {
    if (2 * (used_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
    size_t hash = Hash{}(key);
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        slot = {hash, key, value, true};
        ++used_;
        return {&slot.value, true};
      }
      if (slot.hash == hash && slot.key == key) return {&slot.value, false};
    }
  }

 private:
  struct Slot {
    size_t hash = 0;
    Key key{};
    Value value{};
    bool used = false;
  };

  void rehash(size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    size_t mask = size - 1;
    for (const Slot& slot : old) {
      if (!slot.used) continue;
      size_t i = slot.hash & mask;
      while (slots_[i].used) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// A route key, method and path: equal when "METHOD path" is, so that the
// method "GET /a" with the path "b" has the key of GET with "/a b".
struct RouteKey {
  std::string_view method;  // upper-cased
  std::string_view path;

  size_t size() const { return method.size() + 1 + path.size(); }
  char operator[](size_t i) const {
    if (i < method.size()) return method[i];
    return i == method.size() ? ' ' : path[i - method.size() - 1];
  }
  bool operator==(const RouteKey& other) const {
    if (size() != other.size()) return false;
    for (size_t i = 0; i < size(); ++i) {
      if ((*this)[i] != other[i]) return false;
    }
    return true;
  }
};

// FNV-1a over the bytes of the key.
struct RouteKeyHash {
  size_t operator()(const RouteKey& key) const {
    uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&hash](std::string_view bytes) {
      for (char ch : bytes) hash = (hash ^ static_cast<unsigned char>(ch)) * 0x100000001b3ull;
    };
    mix(key.method);
    mix(" ");
    mix(key.path);
    return static_cast<size_t>(hash);
  }
};

// A route as warnings name it: its handler, upper-cased method and path.
struct RouteRef {
  const Route* route;
  std::string_view method;
};

// Where a declared code first appeared, for the warning about a second name.
struct Declaration {
  RouteRef by;
  bool generatedName;
};

struct Collection {
  explicit Collection(OutBuffer& out) : warnings(out) {}

  collectResult result;
  // Declared code to its index in result.perms and declarations.
  FlatMap<std::string_view, size_t, std::hash<std::string_view>> seen;
  std::vector<Declaration> declarations;
  // Each protected route key to the handler of its first route.
  FlatMap<RouteKey, std::string_view, RouteKeyHash> protectedRoutes;
  // Pairs of code and dropped name already warned about.
  std::set<std::pair<std::string_view, std::string_view>> warnedNames;
  OutBuffer& warnings;
};

// "handler H (GET /p)", as every warning names a route.
void appendRoute(std::string& text, const RouteRef& ref) {
  text += "handler ";
  text += ref.route->Handler;
  text += " (";
  text += ref.method;
  text += ' ';
  text += ref.route->Path;
  text += ')';
}

// A summary that differs from the name a code was declared with is dropped;
// says so once per code and dropped name.
void warnSecondName(Collection& c, size_t index, std::string_view name, const RouteRef& by) {
  const permDecl& kept = c.result.perms[index];
  if (name == kept.Name || !c.warnedNames.emplace(kept.Code, name).second) return;
  const Declaration& first = c.declarations[index];
  std::string warning = "WARN: perm ";
  warning += kept.Code;
  warning += first.generatedName ? " keeps the generated name " : " keeps the name ";
  warning += kept.Name;
  warning += " of ";
  appendRoute(warning, first.by);
  warning += " and drops the summary ";
  warning += name;
  warning += " of ";
  appendRoute(warning, by);
  warning += '\n';
  appendMessage(c.warnings, warning);
}

// Declares code once; the first appearance fixes its name.
void addPerm(Collection& c, std::string_view code, std::string_view name, const RouteRef& by) {
  if (code.empty()) return;
  auto [index, added] = c.seen.findOrAdd(code, c.result.perms.size());
  if (!added) {
    if (!name.empty()) warnSecondName(c, *index, name, by);
    return;
  }
  std::string_view storedName = name;
  if (name.empty()) storedName = c.result.arena->store(generatePermName(code));
  c.result.perms.push_back(permDecl{code, storedName});
  c.declarations.push_back(Declaration{by, name.empty()});
}

// Adds one type's field permissions to fields, declaring their codes.
void addTypeFields(Collection& c, const std::unique_ptr<TypeDef>& type, fieldMap& fields, const RouteRef& by) {
  if (!type) return;
  auto extracted = extractFieldPerms(type->Members);
  for (auto [field, code] : extracted) addPerm(c, code, "", by);
  fields.assign(extracted.begin(), extracted.end());
  std::sort(fields.begin(), fields.end());
}

void fieldStep(Collection& c, const Route& route, std::string_view method, std::string_view path) {
  RouteRef by{&route, method};
  fieldPermMap entry;
  addTypeFields(c, route.RequestType, entry.Request, by);
  addTypeFields(c, route.ResponseType, entry.Response, by);
  if (entry.Request.empty() && entry.Response.empty()) return;
  std::string routeKey;
  routeKey.reserve(method.size() + 1 + path.size());
  routeKey.append(method).append(" ").append(path);
  auto it = c.result.fieldPerms.find(routeKey);
  if (it != c.result.fieldPerms.end()) {
    it->second = std::move(entry);
  } else {
    c.result.fieldPerms.emplace(c.result.arena->store(routeKey), std::move(entry));
  }
}

// Appends "request a, b" for the perm-tagged fields of one type, if any.
void appendTaggedFields(std::string& text, std::string_view side, const std::unique_ptr<TypeDef>& type) {
  if (!type) return;
  auto fields = extractFieldPerms(type->Members);
  if (fields.empty()) return;
  if (!text.ends_with(": ")) text += "; ";
  text += side;
  for (size_t i = 0; i < fields.size(); ++i) {
    text += i == 0 ? " " : ", ";
    text += fields[i].first;
  }
}

// Field permissions belong to protected routes: the tags of a public one
// guard nothing, which the author should hear about.
void warnPublicFieldTags(Collection& c, const RouteRef& ref) {
  std::string warning = "WARN: ";
  appendRoute(warning, ref);
  warning += " is public, its fields' perm tags are not registered: ";
  size_t bare = warning.size();
  appendTaggedFields(warning, "request", ref.route->RequestType);
  appendTaggedFields(warning, "response", ref.route->ResponseType);
  if (warning.size() == bare) return;
  warning += '\n';
  appendMessage(c.warnings, warning);
}

void warnRepeatedRoute(Collection& c, const RouteRef& ref) {
  auto [firstHandler, added] = c.protectedRoutes.findOrAdd(RouteKey{ref.method, ref.route->Path}, ref.route->Handler);
  if (added) return;
  std::string warning = "WARN: ";
  appendRoute(warning, ref);
  warning += " repeats the protected route of handler ";
  warning += *firstHandler;
  warning += ", so the route has two permission rules\n";
  appendMessage(c.warnings, warning);
}

void walkRoute(Collection& c, const Route& route) {
  StringArena& arena = *c.result.arena;
  std::string_view method = route.Method;
  bool plainUpper = std::all_of(method.begin(), method.end(), [](char ch) {
    return static_cast<unsigned char>(ch) < 0x80 && !(ch >= 'a' && ch <= 'z');
  });
  if (!plainUpper) method = arena.store(upperSimple(method));
  std::string_view path = route.Path;
  RouteRef here{&route, method};

  std::string_view permCode, permName;
  if (route.AtDoc.Properties) {
    permCode = route.AtDoc.Properties->get("perm");
    permName = route.AtDoc.Properties->get("summary");
  }
  if (permCode.empty()) {
    std::string warning = "WARN: handler ";
    warning += route.Handler;
    warning += " (";
    warning += method;
    warning += ' ';
    warning += path;
    warning += ") has no perm declaration, treated as public\n";
    appendMessage(c.warnings, warning);
    warnPublicFieldTags(c, here);
    return;
  }
  warnRepeatedRoute(c, here);
  addPerm(c, permCode, permName, here);
  std::string_view dataCode = arena.store(apiToDataCode(permCode));
  addPerm(c, dataCode, "", here);
  c.result.routePerms.push_back(routePermDecl{method, path, permCode, dataCode});
  fieldStep(c, route, method, path);
}

}  // namespace

collectResult collect(const PluginInput& input, OutBuffer& warnings) {
  Collection c(warnings);
  c.result.arena = std::make_unique<StringArena>();
  if (input.Api) {
    for (const Group& group : input.Api->Service.Groups) {
      for (const Route& route : group.Routes) walkRoute(c, route);
    }
  }
  flush(c.warnings);
  return std::move(c.result);
}

collectResult collect(const PluginInput& input) {
  OutBuffer warnings{STDERR_FILENO, {}};
  return collect(input, warnings);
}
