#include "layout.h"

#include <string>
#include <string_view>

#include "go_quote.h"

LayoutSetting layoutSetting(const char* environmentValue) {
  if (!environmentValue) return {Layout::Fixed, std::nullopt};
  std::string_view value = environmentValue;
  if (value == "gofmt") return {Layout::Gofmt, std::nullopt};
  // Quoted, so that white space and control bytes show as what they are.
  std::string message(kFormatVariable);
  message += ' ';
  appendQuoted(message, value);
  message += " is not a known layout: set it to gofmt, or unset it for the fixed layout";
  return {Layout::Fixed, Error{std::move(message), 0, nullptr}};
}
