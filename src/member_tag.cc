#include "member_tag.h"

namespace {

// The rule of both, for a quote that stands as `quote` in the tag (and a
// colon and a quote as `colonQuote`).
template <size_t C, size_t Q>
std::string_view tagValue(std::string_view tag, std::string_view key, const char (&colonQuoteText)[C],
                          const char (&quoteText)[Q]) {
  constexpr size_t kQuoteSize = Q - 1;
  const std::string_view colonQuote(colonQuoteText, C - 1);
  const std::string_view quote(quoteText, kQuoteSize);
  while (tag.starts_with('`')) tag.remove_prefix(1);
  while (tag.ends_with('`')) tag.remove_suffix(1);
  // The first key:" in the tag, found by its key and then its :" behind.
  size_t at = 0;
  for (;; ++at) {
    at = tag.find(key, at);
    if (at == std::string_view::npos) return {};
    std::string_view behind = tag.substr(at + key.size());
    if (behind.starts_with(colonQuote)) break;
  }
  std::string_view after = tag.substr(at + key.size() + colonQuote.size());
  size_t close = kQuoteSize == 1 ? after.find(quote[0]) : after.find(quote);
  if (close == std::string_view::npos) return {};
  std::string_view value = after.substr(0, close);
  if (key == "json") {
    value = value.substr(0, value.find(','));
    if (value == "-") return {};
  }
  return value;
}

}  // namespace

std::string_view extractTagValue(std::string_view tag, std::string_view key) { return tagValue(tag, key, ":\"", "\""); }

std::string_view extractTagValueAsItStands(std::string_view tag, std::string_view key) {
  return tagValue(tag, key, ":\\\"", "\\\"");
}
