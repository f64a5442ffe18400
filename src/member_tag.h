// Values in a member's tag text, as the binder keeps them and collection reads them.
#pragma once

#include <string_view>

// The value of key in a member tag, or the empty string. A quote in the tag
// is `quote`: "\"" in decoded text, or "\\\"" in a JSON string's text as it
// stands when its only escapes are \" and \\ (no escape makes a letter or a
// colon, and every quote there is escaped). A value found there that holds
// no backslash and no byte above ASCII is the one the decoded text gives;
// any other has to be looked up in the decoded text.
std::string_view extractTagValue(std::string_view tag, std::string_view key, std::string_view quote = "\"");
