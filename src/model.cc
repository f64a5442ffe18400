#include "model.h"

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
  if (count < kKeys) slots[count++] = {key, value};
}
