// The input model and its reading from standard input.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "arena.h"
#include "error.h"

// Strings are views into the input buffer, or into the arena for those that
// needed decoding. Both are owned by PluginInput, which is move-only.

struct Member {
  std::string_view Name;
  std::string_view Tag;
};

struct TypeDef {
  std::string_view RawName;
  std::vector<Member> Members;
};

// A map from string to string. Entries are kept in document order; a key that
// occurs again replaces the earlier value, so lookups take the last entry.
struct PropertyMap {
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  // The value of key, or the empty string.
  std::string_view get(std::string_view key) const;
};

struct AtDoc {
  std::optional<PropertyMap> Properties;
  std::string_view Text;
};

struct Route {
  std::string_view Method;
  std::string_view Path;
  std::string_view Handler;
  std::optional<TypeDef> RequestType;
  std::optional<TypeDef> ResponseType;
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

// The input bytes with zeroed padding after them, so scanners may read ahead.
struct InputBuffer {
  struct Free {
    void operator()(char* p) const;
  };
  std::unique_ptr<char, Free> bytes;
  size_t size = 0;
};

struct PluginInput {
  std::optional<ApiSpec> Api;
  std::string_view ApiFilePath;
  std::string_view Style;
  std::string_view Dir;

  // Storage behind the views above.
  InputBuffer buffer;
  std::unique_ptr<StringArena> arena;
};

// Bytes of zero padding every InputBuffer has after its content.
inline constexpr size_t kInputPadding = 64;

// Reads fd to its end into a padded buffer.
std::variant<InputBuffer, Error> readAll(int fd);

// Copies text into a padded buffer (for tests and fuzzers).
InputBuffer bufferFrom(std::string_view text);

// Decodes one JSON document into a PluginInput; the model keeps the buffer.
std::variant<PluginInput, Error> decodeInput(InputBuffer buffer);

// Reads standard input to its end and decodes it.
std::variant<PluginInput, Error> readInput();
