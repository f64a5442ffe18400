// The quoted form: a string written as a double-quoted Go string literal.
#pragma once

#include <string>
#include <string_view>

// Appends s as a double-quoted Go string literal.
void appendQuoted(std::string& out, std::string_view s);

// The same without the enclosing quotes; s must be cut at a character start.
void appendQuotedBody(std::string& out, std::string_view s);

// The length of what appendQuotedBody appends for s. Every escape is longer
// than what it stands for, so it equals s.size() exactly when s quotes as
// itself.
size_t quotedBodySize(std::string_view s);

// The number of characters (not bytes) of what appendQuotedBody appends
// for s: how wide its literal stands in a column.
size_t quotedBodyWidth(std::string_view s);

// Where to cut s, at limit or up to 3 bytes before it, so that the two parts
// quote as s does whole: where the character that spans limit starts, if one
// does, else at limit. limit <= s.size().
size_t quoteCut(std::string_view s, size_t limit);

// Where the run of plain ASCII from s[i] (the bytes that quote as
// themselves, which every string is scanned for first) ends: through the
// 16-byte vectors of the machine where it has them, and portably. Quoting
// uses the first; both are here so that tests can hold one to the other.
size_t plainAsciiEndVector(std::string_view s, size_t i);
size_t plainAsciiEndPortable(std::string_view s, size_t i);
