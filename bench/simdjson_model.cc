/*
 * Walks the document once, front to back, with one function per level: input, Api, service,
 * groups, routes, then types and members. Each returns false at the first fault, which every
 * caller passes up, so a failed decoding may leave the input partly filled. Keys are matched in
 * whatever order they come, and a value nobody reads is passed over when the loop moves on.
 * Strings are views, while records and lists go into the arena that decodeWithSimdjson sets before
 * the walk; that shared pointer and the single parser allow one decoding at a time.
 */
#include "simdjson_model.h"

#include <memory>
#include <string_view>
#include <vector>

#include "member_tag.h"

namespace {

namespace od = simdjson::ondemand;
using simdjson::SUCCESS;

// The arena of the input being decoded, for its records and lists.
StringArena* gArena = nullptr;

// true for null (the value is consumed), false for anything else.
bool isNull(od::value& value) {
  od::json_type type;
  // Looking at the type leaves the value unread, so the caller can still take it as a string,
  // array or object. An error here also gives false, and the caller's own read then reports the
  // fault.
  if (value.type().get(type) != SUCCESS) return false;
  if (type != od::json_type::null) return false;
  bool null = false;
  return value.is_null().get(null) == SUCCESS && null;
}

// Null counts as success and leaves out as it was, so a field keeps its default; any other kind
// than a string fails.
bool readString(od::value value, std::string_view& out) {
  if (isNull(value)) return true;
  return value.get_string().get(out) == SUCCESS;
}

// With list null the elements are checked in the same way but not kept. A null list leaves the
// target untouched, and null elements are dropped: [null, {}] gives one member with default
// fields.
bool readMembers(od::value value, ModelList<Member>* list) {
  std::vector<Member> kept;
  std::vector<Member>* members = list ? &kept : nullptr;
  if (isNull(value)) return true;
  od::array array;
  if (value.get_array().get(array) != SUCCESS) return false;
  for (auto element : array) {
    od::value item;
    if (element.get(item) != SUCCESS) return false;
    if (isNull(item)) continue;
    od::object object;
    if (item.get_object().get(object) != SUCCESS) return false;
    Member member;
    for (auto field : object) {
      od::raw_json_string key;
      if (field.key().get(key) != SUCCESS) return false;
      if (key == "Name") {
        if (!readString(field.value(), member.Name)) return false;
      } else if (key == "Tag") {
        // As the binder does: of the tag only its perm value, and its json
        // value beside a perm value.
        std::string_view tag;
        if (!readString(field.value(), tag)) return false;
        std::string_view perm = extractTagValue(tag, "perm");
        // Cleared first, so that if Tag is repeated, a later one without a perm value does not
        // keep the record of the earlier one.
        member.Tag = nullptr;
        if (!perm.empty()) {
          TagValues* values = newRecord<TagValues>(*gArena);
          *values = {perm, extractTagValue(tag, "json")};
          member.Tag = values;
        }
      }
    }
    if (members) members->push_back(member);
  }
  if (list) *list = storeList<Member>(*gArena, kept);
  return true;
}

// A type into type; with type null only checked (the Types list).
bool readType(od::value value, TypeDef* type) {
  od::object object;
  if (value.get_object().get(object) != SUCCESS) return false;
  for (auto field : object) {
    od::raw_json_string key;
    if (field.key().get(key) != SUCCESS) return false;
    if (key == "RawName") {
      std::string_view rawName;
      if (!readString(field.value(), rawName)) return false;
      if (type) type->RawName = rawName;
    } else if (key == "Members") {
      if (!readMembers(field.value(), type ? &type->Members : nullptr)) return false;
    }
  }
  return true;
}

// Null leaves the pointer as it was, so a route without the type can be told from one whose type
// is an empty object, which gets a record.
bool readOptionalType(od::value value, TypeDef*& type) {
  if (isNull(value)) return true;
  type = newRecord<TypeDef>(*gArena);
  return readType(value, type);
}

bool readAtDoc(od::value value, AtDoc& atDoc) {
  if (isNull(value)) return true;
  od::object object;
  if (value.get_object().get(object) != SUCCESS) return false;
  for (auto field : object) {
    od::raw_json_string key;
    if (field.key().get(key) != SUCCESS) return false;
    if (key == "Properties") {
      od::value props = field.value();
      if (isNull(props)) continue;
      od::object map;
      if (props.get_object().get(map) != SUCCESS) return false;
      atDoc.Properties = newRecord<PropertyMap>(*gArena);
      // Every entry must be a string or null, even those whose name is not kept. The name is
      // unescaped here because it is passed on as text, where the fixed keys elsewhere are
      // compared in their raw form.
      for (auto entry : map) {
        std::string_view name, text;
        if (entry.unescaped_key().get(name) != SUCCESS) return false;
        if (!readString(entry.value(), text)) return false;
        if (name == "perm" || name == "summary" || name == "public") atDoc.Properties->set(name, text);
      }
    } else if (key == "Text") {
      if (!readString(field.value(), atDoc.Text)) return false;
    }
  }
  return true;
}

// Unlike the optional parts inside it, the route itself must be an object: null fails. Absent
// fields keep the defaults of the new Route.
bool readRoute(od::value value, Route& route) {
  od::object object;
  if (value.get_object().get(object) != SUCCESS) return false;
  for (auto field : object) {
    od::raw_json_string key;
    if (field.key().get(key) != SUCCESS) return false;
    if (key == "Method") {
      if (!readString(field.value(), route.Method)) return false;
    } else if (key == "Path") {
      if (!readString(field.value(), route.Path)) return false;
    } else if (key == "Handler") {
      if (!readString(field.value(), route.Handler)) return false;
    } else if (key == "RequestType") {
      if (!readOptionalType(field.value(), route.RequestType)) return false;
    } else if (key == "ResponseType") {
      if (!readOptionalType(field.value(), route.ResponseType)) return false;
    } else if (key == "AtDoc") {
      if (!readAtDoc(field.value(), route.AtDoc)) return false;
    }
  }
  return true;
}

bool readGroups(od::value value, ModelList<Group>& list) {
  std::vector<Group> groups;
  // One buffer serves all groups to save allocations. It is cleared at the start of each group and
  // stored in the arena at its end, so routes do not carry over: groups of 3 and 2 routes give
  // lists of 3 and 2.
  std::vector<Route> routeList;
  if (isNull(value)) return true;
  od::array array;
  if (value.get_array().get(array) != SUCCESS) return false;
  for (auto element : array) {
    od::object object;
    if (element.get_object().get(object) != SUCCESS) return false;
    Group& group = groups.emplace_back();
    routeList.clear();
    for (auto field : object) {
      od::raw_json_string key;
      if (field.key().get(key) != SUCCESS) return false;
      // Other fields of a group are not looked at, so a group without Routes still gets an entry,
      // with an empty list.
      if (key != "Routes") continue;
      od::value routes = field.value();
      if (isNull(routes)) continue;
      od::array list;
      if (routes.get_array().get(list) != SUCCESS) return false;
      for (auto item : list) {
        od::value routeValue;
        if (item.get(routeValue) != SUCCESS) return false;
        if (!readRoute(routeValue, routeList.emplace_back())) return false;
      }
    }
    group.Routes = storeList<Route>(*gArena, routeList);
  }
  list = storeList<Group>(*gArena, groups);
  return true;
}

bool readApi(od::value value, ApiSpec& api) {
  od::object object;
  if (value.get_object().get(object) != SUCCESS) return false;
  for (auto field : object) {
    od::raw_json_string key;
    if (field.key().get(key) != SUCCESS) return false;
    if (key == "Types") {
      od::value types = field.value();
      if (isNull(types)) continue;
      od::array array;
      if (types.get_array().get(array) != SUCCESS) return false;
      for (auto element : array) {
        od::value type;
        // The null target makes this a check only: a malformed type fails the decoding although
        // nothing of the list is stored. A null element fails too, as readType wants an object.
        if (element.get(type) != SUCCESS || !readType(type, nullptr)) return false;
      }
    } else if (key == "Service") {
      od::object service;
      if (field.value().get_object().get(service) != SUCCESS) return false;
      for (auto entry : service) {
        od::raw_json_string name;
        if (entry.key().get(name) != SUCCESS) return false;
        if (name == "Name") {
          if (!readString(entry.value(), api.Service.Name)) return false;
        } else if (name == "Groups") {
          if (!readGroups(entry.value(), api.Service.Groups)) return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

bool decodeWithSimdjson(const simdjson::padded_string& document, PluginInput& input) {
  // Kept between calls so its buffers are reused. The next iterate overwrites them, which ends the
  // life of the string views handed out before.
  static od::parser parser;
  if (!input.arena) input.arena = std::make_unique<StringArena>();
  // Must be set before any reader below runs, since they allocate through it without checking. An
  // arena the input already has is kept.
  gArena = input.arena.get();
  od::document doc;
  if (parser.iterate(document).get(doc) != SUCCESS) return false;
  od::object object;
  if (doc.get_object().get(object) != SUCCESS) return false;
  for (auto field : object) {
    od::raw_json_string key;
    if (field.key().get(key) != SUCCESS) return false;
    if (key == "Api") {
      od::value api = field.value();
      if (isNull(api)) continue;
      input.Api = std::make_unique<ApiSpec>();
      if (!readApi(api, *input.Api)) return false;
    } else if (key == "ApiFilePath") {
      if (!readString(field.value(), input.ApiFilePath)) return false;
    } else if (key == "Style") {
      if (!readString(field.value(), input.Style)) return false;
    } else if (key == "Dir") {
      if (!readString(field.value(), input.Dir)) return false;
    }
  }
  // A document whose Api is absent or null is well formed but gives no model, so for a fresh input
  // it counts as a failure.
  return input.Api != nullptr;
}
