// Values in a member's tag text, as the binder keeps them and collection reads them.
#pragma once

#include <string_view>

// The value of key in a member tag, or the empty string.
std::string_view extractTagValue(std::string_view tag, std::string_view key);
