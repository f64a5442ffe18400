// Reads every byte of every string the decoded model holds, so the sanitizer
// sees a view that points anywhere it should not; also counts the routes
// and notes whether every string is valid UTF-8.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "input.h"
#include "unicode.h"

// Goes through a decoded input from the top down, from the service through groups and routes to
// their types and properties, and compares two such inputs along the same path. walkModel hands
// one ModelWalk by reference to walkType and walkBytes, which add to its counts and can only clear
// allUtf8, so a single bad string settles the flag. sameModel descends through sameRoute and
// sameType, stops at the first difference and uses none of the counts.
struct ModelWalk {
  size_t checksum = 0;       // sum of all bytes, only to keep the reads
  size_t routes = 0;
  size_t routesWithPerm = 0;  // routes whose Properties give a non-empty perm
  size_t routesMarkedPublic = 0;  // the others, whose public property is "true"
  size_t members = 0;
  bool allUtf8 = true;
};

inline void walkBytes(ModelWalk& w, std::string_view s) {
  for (char c : s) w.checksum += static_cast<unsigned char>(c);
  // decodeUtf8 moves i itself, after an invalid sequence too; otherwise this loop would not end.
  for (size_t i = 0; i < s.size();) {
    if (decodeUtf8(s, i) == kInvalidUtf8) w.allUtf8 = false;
  }
}

inline void walkType(ModelWalk& w, const TypeDef* type) {
  // A route may lack a request or response type; it then adds nothing to the walk.
  if (!type) return;
  walkBytes(w, type->RawName);
  for (const Member& m : type->Members) {
    walkBytes(w, m.Name);
    walkBytes(w, m.PermValue());
    walkBytes(w, m.JsonValue());
    ++w.members;
  }
}

inline ModelWalk walkModel(const PluginInput& input) {
  ModelWalk w;
  walkBytes(w, input.ApiFilePath);
  walkBytes(w, input.Style);
  walkBytes(w, input.Dir);
  // Without a description the counts stay 0, but the three strings above have been read.
  if (!input.Api) return w;
  walkBytes(w, input.Api->Service.Name);
  for (const Group& group : input.Api->Service.Groups) {
    for (const Route& route : group.Routes) {
      ++w.routes;
      walkBytes(w, route.Method);
      walkBytes(w, route.Path);
      walkBytes(w, route.Handler);
      walkType(w, route.RequestType);
      walkType(w, route.ResponseType);
      walkBytes(w, route.AtDoc.Text);
      if (route.AtDoc.Properties) {
        for (auto [key, value] : route.AtDoc.Properties->entries()) {
          walkBytes(w, key);
          walkBytes(w, value);
        }
        for (std::string_view key : route.AtDoc.Properties->NearKeys) walkBytes(w, key);
        // The perm is tested first, so a route with both a perm and public "true" counts only
        // under routesWithPerm. The two counts therefore never add up to more than routes: of
        // three routes, one with both, one only public and one with neither, they give 1 + 1, and
        // the missing one is what fuzz_run expects a warning for.
        if (!route.AtDoc.Properties->get("perm").empty()) {
          ++w.routesWithPerm;
        } else if (route.AtDoc.Properties->get("public") == "true") {
          ++w.routesMarkedPublic;
        }
      }
    }
  }
  return w;
}

// Two decoded models hold the same strings in the same places.
inline bool sameType(const TypeDef* a, const TypeDef* b) {
  // True when exactly one is null, so past this line a null a means both are.
  if (!a != !b) return false;
  if (!a) return true;
  if (a->RawName != b->RawName || a->Members.size() != b->Members.size()) return false;
  for (size_t i = 0; i < a->Members.size(); ++i) {
    if (a->Members[i].Name != b->Members[i].Name || a->Members[i].PermValue() != b->Members[i].PermValue() ||
        a->Members[i].JsonValue() != b->Members[i].JsonValue()) return false;
  }
  return true;
}

inline bool sameRoute(const Route& a, const Route& b) {
  if (a.Method != b.Method || a.Path != b.Path || a.Handler != b.Handler) return false;
  if (!sameType(a.RequestType, b.RequestType) || !sameType(a.ResponseType, b.ResponseType)) return false;
  if (a.AtDoc.Text != b.AtDoc.Text || !a.AtDoc.Properties != !b.AtDoc.Properties) return false;
  // Entries must match in number and order as well as content; NearKeys is not compared.
  return !a.AtDoc.Properties || std::ranges::equal(a.AtDoc.Properties->entries(), b.AtDoc.Properties->entries());
}

inline bool sameModel(const PluginInput& a, const PluginInput& b) {
  if (a.ApiFilePath != b.ApiFilePath || a.Style != b.Style || a.Dir != b.Dir) return false;
  if (!a.Api != !b.Api) return false;
  if (!a.Api) return true;
  const ServiceSpec& x = a.Api->Service;
  const ServiceSpec& y = b.Api->Service;
  if (x.Name != y.Name || x.Groups.size() != y.Groups.size()) return false;
  // The sizes were found equal above, so g is a valid index into both lists.
  for (size_t g = 0; g < x.Groups.size(); ++g) {
    const auto& xr = x.Groups[g].Routes;
    const auto& yr = y.Groups[g].Routes;
    if (xr.size() != yr.size()) return false;
    for (size_t r = 0; r < xr.size(); ++r) {
      if (!sameRoute(xr[r], yr[r])) return false;
    }
  }
  return true;
}
