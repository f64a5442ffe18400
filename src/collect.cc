#include "collect.h"

#include <unistd.h>

#include <algorithm>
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

// The set of declared codes: open addressing over one array, so a lookup
// touches one or two cache lines however many codes there are.
class CodeSet {
 public:
  // Adds a non-empty code; false when it was there already.
  bool insert(std::string_view code) {
    if (2 * (used_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
    size_t hash = std::hash<std::string_view>{}(code);
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.code.empty()) {
        slot = {hash, code};
        ++used_;
        return true;
      }
      if (slot.hash == hash && slot.code == code) return false;
    }
  }

 private:
  struct Slot {
    size_t hash = 0;
    std::string_view code;  // empty: free
  };

  void rehash(size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    size_t mask = size - 1;
    for (const Slot& slot : old) {
      if (slot.code.empty()) continue;
      size_t i = slot.hash & mask;
      while (!slots_[i].code.empty()) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

struct Collection {
  collectResult result;
  CodeSet seen;
  OutBuffer warnings{STDERR_FILENO, {}};
};

// Declares code once; the first appearance fixes its name.
void addPerm(Collection& c, std::string_view code, std::string_view name) {
  if (code.empty() || !c.seen.insert(code)) return;
  std::string_view storedName = name;
  if (name.empty()) storedName = c.result.arena->store(generatePermName(code));
  c.result.perms.push_back(permDecl{code, storedName});
}

// Adds one type's field permissions to fields, declaring their codes.
void addTypeFields(Collection& c, const std::unique_ptr<TypeDef>& type, fieldMap& fields) {
  if (!type) return;
  auto extracted = extractFieldPerms(type->Members);
  for (auto [field, code] : extracted) addPerm(c, code, "");
  fields.assign(extracted.begin(), extracted.end());
  std::sort(fields.begin(), fields.end());
}

void fieldStep(Collection& c, const Route& route, std::string_view method, std::string_view path) {
  fieldPermMap entry;
  addTypeFields(c, route.RequestType, entry.Request);
  addTypeFields(c, route.ResponseType, entry.Response);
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

void walkRoute(Collection& c, const Route& route) {
  StringArena& arena = *c.result.arena;
  std::string_view method = route.Method;
  bool plainUpper = std::all_of(method.begin(), method.end(), [](char ch) {
    return static_cast<unsigned char>(ch) < 0x80 && !(ch >= 'a' && ch <= 'z');
  });
  if (!plainUpper) method = arena.store(upperSimple(method));
  std::string_view path = route.Path;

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
    return;
  }
  addPerm(c, permCode, permName);
  std::string_view dataCode = arena.store(apiToDataCode(permCode));
  addPerm(c, dataCode, "");
  c.result.routePerms.push_back(routePermDecl{method, path, permCode, dataCode});
  fieldStep(c, route, method, path);
}

}  // namespace

collectResult collect(const PluginInput& input) {
  Collection c;
  c.result.arena = std::make_unique<StringArena>();
  if (input.Api) {
    for (const Group& group : input.Api->Service.Groups) {
      for (const Route& route : group.Routes) walkRoute(c, route);
    }
  }
  flush(c.warnings);
  return std::move(c.result);
}
