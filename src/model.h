// The input model: the records a document binds to (input.h reads them).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include "arena.h"

// Strings are views into the arena that PluginInput owns; it is move-only.
// The records and lists below the Api record live in the same arena: none
// of them owns anything, so none is ever destroyed on its own.

// A list of the model, its elements in the arena.
template <typename T>
struct ModelList {
  T* items = nullptr;
  size_t count = 0;

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T* begin() { return items; }
  T* end() { return items + count; }
  const T* begin() const { return items; }
  const T* end() const { return items + count; }
  T& operator[](size_t i) { return items[i]; }
  const T& operator[](size_t i) const { return items[i]; }
  const T& at(size_t i) const {
    if (i >= count) throw std::out_of_range("ModelList::at");
    return items[i];
  }
  operator std::span<const T>() const { return {items, count}; }
};

// A fresh record in arena.
template <typename T>
T* newRecord(StringArena& arena) {
  static_assert(std::is_trivially_destructible_v<T>);
  return new (arena.allocate(sizeof(T), alignof(T))) T();
}

// A copy of items in arena.
template <typename T>
ModelList<T> storeList(StringArena& arena, std::span<const T> items) {
  static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
  if (items.empty()) return {};
  T* at = static_cast<T*>(arena.allocate(items.size_bytes(), alignof(T)));
  std::uninitialized_copy(items.begin(), items.end(), at);
  return {at, items.size()};
}

// Of a member's tag only what collection reads is kept: the values of its
// "perm" and "json" keys, as extractTagValue (member_tag.h) finds them in the
// decoded tag. The json value serves only a member with a perm value, and is
// kept only beside one; most tags hold none, so the values are a record of
// their own and a member without them is two words smaller.
struct TagValues {
  std::string_view PermValue;
  std::string_view JsonValue;
};

struct Member {
  std::string_view Name;
  const TagValues* Tag = nullptr;  // none: the tag holds no perm value
  std::string_view PermValue() const { return Tag ? Tag->PermValue : std::string_view(); }
  std::string_view JsonValue() const { return Tag ? Tag->JsonValue : std::string_view(); }
};

struct TypeDef {
  std::string_view RawName;
  ModelList<Member> Members;
};

// A map from string to string: of a route's properties only the entries that
// are read (perm, summary, public), each holding the last value its key had.
struct PropertyMap {
  using Entry = std::pair<std::string_view, std::string_view>;
  static constexpr size_t kKeys = 3;

  std::array<Entry, kKeys> slots{};
  size_t count = 0;
  // Keys that would be one of the three but for letter case or white space
  // around them ("Perm", "summary "), each once, in order of appearance:
  // what a route without perm is told about (nearPropertyKey).
  ModelList<std::string_view> NearKeys;

  std::span<const Entry> entries() const { return {slots.data(), count}; }
  // The value of key, or the empty string.
  std::string_view get(std::string_view key) const;
  // Gives key the value; a key beyond the three read ones is dropped.
  void set(std::string_view key, std::string_view value);
};

// The read property key ("perm", "summary" or "public") that key equals
// apart from letter case (simple case folding) or white space at its ends,
// without being it; the empty view for any other key.
std::string_view nearPropertyKey(std::string_view key);

// Optional records are held by pointer (null: none), so that an absent one
// costs a word rather than its whole size.

struct AtDoc {
  PropertyMap* Properties = nullptr;
  std::string_view Text;
};

struct Route {
  std::string_view Method;
  std::string_view Path;
  std::string_view Handler;
  TypeDef* RequestType = nullptr;
  TypeDef* ResponseType = nullptr;
  ::AtDoc AtDoc;
};

struct Group {
  ModelList<Route> Routes;
};

struct ServiceSpec {
  std::string_view Name;
  ModelList<Group> Groups;
};

// Types is checked for its shape while reading and then dropped: nothing uses it.
struct ApiSpec {
  ServiceSpec Service;
  // Whether the document gave Service (an object; null counts as absent), so
  // that a description without routes can say what it lacks.
  bool HasService = false;
};

struct PluginInput {
  std::unique_ptr<ApiSpec> Api;
  std::string_view ApiFilePath;
  std::string_view Style;
  std::string_view Dir;

  // Storage behind every string, list and optional record of the model.
  std::unique_ptr<StringArena> arena;
};
