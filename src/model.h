// The input model: the records a document binds to (input.h reads them).
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "arena.h"

// Strings are views into the arena that PluginInput owns; it is move-only.

// Of a member's tag only what collection reads is kept: the values of its
// "perm" and "json" keys, as extractTagValue (member_tag.h) finds them in the
// decoded tag. The json value serves only a member with a perm value, and is
// kept only beside one.
struct Member {
  std::string_view Name;
  std::string_view PermValue;
  std::string_view JsonValue;
};

struct TypeDef {
  std::string_view RawName;
  std::vector<Member> Members;
};

// A map from string to string: of a route's properties only the entries that
// are read (perm, summary, public), each holding the last value its key had.
struct PropertyMap {
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  // The value of key, or the empty string.
  std::string_view get(std::string_view key) const;
};

// Optional records are held by pointer (null: none), so that an absent one
// costs a word rather than its whole size.

struct AtDoc {
  std::unique_ptr<PropertyMap> Properties;
  std::string_view Text;
};

struct Route {
  std::string_view Method;
  std::string_view Path;
  std::string_view Handler;
  std::unique_ptr<TypeDef> RequestType;
  std::unique_ptr<TypeDef> ResponseType;
  ::AtDoc AtDoc;
};

struct Group {
  std::vector<Route> Routes;
};

struct ServiceSpec {
  std::string_view Name;
  std::vector<Group> Groups;
};

// Types is checked for its shape while reading and then dropped: nothing uses it.
struct ApiSpec {
  ServiceSpec Service;
};

struct PluginInput {
  std::unique_ptr<ApiSpec> Api;
  std::string_view ApiFilePath;
  std::string_view Style;
  std::string_view Dir;

  // Storage behind every string view of the model.
  std::unique_ptr<StringArena> arena;
};
