#include "member_tag.h"

std::string_view extractTagValue(std::string_view tag, std::string_view key, std::string_view quote) {
  while (tag.starts_with('`')) tag.remove_prefix(1);
  while (tag.ends_with('`')) tag.remove_suffix(1);
  // The first key:" in the tag, found by its key and then its :" behind.
  size_t at = 0;
  for (;; ++at) {
    at = tag.find(key, at);
    if (at == std::string_view::npos) return {};
    std::string_view behind = tag.substr(at + key.size());
    if (behind.starts_with(':') && behind.substr(1).starts_with(quote)) break;
  }
  std::string_view after = tag.substr(at + key.size() + 1 + quote.size());
  size_t close = after.find(quote);
  if (close == std::string_view::npos) return {};
  std::string_view value = after.substr(0, close);
  if (key == "json") {
    value = value.substr(0, value.find(','));
    if (value == "-") return {};
  }
  return value;
}
