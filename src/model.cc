/*
 * Looks properties up and stores them by scanning the few filled slots, and spots keys that miss a
 * read name only by case or outer white space.
 */
#include "model.h"

#include "unicode.h"

std::string_view PropertyMap::get(std::string_view key) const {
  for (const Entry& entry : entries()) {
    if (entry.first == key) return entry.second;
  }
  return {};
}

void PropertyMap::set(std::string_view key, std::string_view value) {
  for (size_t i = 0; i < count; ++i) {
    if (slots[i].first == key) {
      slots[i].second = value;
      return;
    }
  }
  // Key names are not checked here: whichever three distinct keys come first take the slots.
  if (count < kKeys) slots[count++] = {key, value};
}

std::string_view nearPropertyKey(std::string_view key) {
  // Every read key is at least four bytes long, white space only adds.
  if (key.size() < 4) return {};
  std::string_view trimmed = trimSpace(key);
  for (std::string_view name : {std::string_view("perm"), std::string_view("summary"), std::string_view("public")}) {
    if (key != name && equalFoldAscii(trimmed, name)) return name;
  }
  return {};
}
