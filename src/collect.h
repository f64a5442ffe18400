// Permission collection: route walk, declarations, data codes, field permissions.
#pragma once

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "arena.h"
#include "input.h"
#include "member_tag.h"
#include "out_buffer.h"

struct permDecl {
  std::string_view Code;
  std::string_view Name;
};

struct routePermDecl {
  std::string_view Method;
  std::string_view Path;
  std::string_view PermCode;
  std::string_view DataCode;
};

using fieldPair = std::pair<std::string_view, std::string_view>;

// Field name to permission code, unique keys in ascending byte order.
using fieldMap = std::span<const fieldPair>;

struct fieldPermMap {
  fieldMap Request;
  fieldMap Response;
};

struct collectResult {
  std::vector<permDecl> perms;
  std::vector<routePermDecl> routePerms;
  // Route key to field permissions: unique keys in ascending byte order.
  std::vector<std::pair<std::string_view, fieldPermMap>> fieldPerms;
  // Storage for the field maps, generated names, upper-cased methods and
  // route keys; the other views point into the input, which must outlive
  // the result.
  std::unique_ptr<StringArena> arena;
};

// Walks the description and writes its warnings to stderr: one line when it
// holds no route at all, naming what is missing; one per public route not
// marked public (doc property public "true"), one per property key near a
// read one on a route without perm, then one for a public route whose fields
// carry perm tags; one per code, method or path of a protected route with
// white space at an end or a character that does not print, one per
// protected route marked public, and one per protected route whose route key
// came before; one per code and summary that differs from the name the code
// was declared with.
collectResult collect(const PluginInput& input);

// The same, with the warnings appended to warnings in walk order (with an fd
// below 0 they stay in its pending text).
collectResult collect(const PluginInput& input, OutBuffer& warnings);

// "api:x" gives "data:x"; anything else the empty string.
std::string apiToDataCode(std::string_view apiCode);

// The display name generated for a code.
std::string generatePermName(std::string_view code);


// Field name to code for one type's members, in the order each name first
// entered the map (a later member with the same name replaces the code).
std::vector<std::pair<std::string_view, std::string_view>> extractFieldPerms(
    std::span<const Member> members);
