// Values in a member's tag text, as the binder keeps them and collection reads them.
#pragma once

#include <string_view>

// The value of key in a member tag, or the empty string.
std::string_view extractTagValue(std::string_view tag, std::string_view key);

// The same in the tag's JSON string as it stands, when its only escapes are
// \" and \\: its key:" reads key:\" there (no escape makes a letter or a
// colon, and every quote there is escaped). A value found that holds no
// backslash and no byte above ASCII is the one the decoded tag gives; any
// other has to be looked up in the decoded tag.
std::string_view extractTagValueAsItStands(std::string_view tag, std::string_view key);
