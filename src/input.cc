#include "input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bytes.h"
#include "hex.h"
#include "json/reader.h"
#include "member_tag.h"
#include "unicode.h"

namespace {

// One step of the path to the value being decoded, for messages.
struct PathStep {
  std::string_view field;  // a field name, or a map key when isKey
  size_t index = 0;
  bool isIndex = false;
  bool isKey = false;
};

struct Binder {
  JsonReader& reader;
  StringArena& arena;
  // A value of the wrong kind, described without its place: the path to it
  // is gathered as the binding unwinds (innermost step first), and the
  // whole message recorded once at the top, where nothing reads any more.
  std::string fault{};
  std::vector<PathStep> path{};
  // The key of the property being read.
  std::string propertyKey{};
  // The elements of the list of each type being read (no record holds a
  // list of its own type, so one list per type serves).
  std::tuple<std::vector<Group>, std::vector<Route>, std::vector<Member>> scratch{};
};

// A binding failed inside step: adds the step to the path of a waiting
// fault. Always false, to be returned.
bool leaving(Binder& b, PathStep step) {
  if (!b.fault.empty()) b.path.push_back(step);
  return false;
}

std::string pathText(const Binder& b) {
  std::string text;
  for (auto it = b.path.rbegin(); it != b.path.rend(); ++it) {
    const PathStep& step = *it;
    if (step.isIndex) {
      text += '[';
      text += std::to_string(step.index);
      text += ']';
    } else if (step.isKey) {
      // Map keys are shown JSON-quoted so the message stays on one line.
      text += "[\"";
      for (char c : step.field) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
          text += '\\';
          text += c;
        } else if (u < 0x20 || u == 0x7F) {
          text += "\\u00";
          appendHex(text, u, 2);
        } else {
          text += c;
        }
      }
      text += "\"]";
    } else {
      if (!text.empty()) text += '.';
      text += step.field;
    }
  }
  return text;
}

enum class Next { Value, Null, Failed };

// The rest of expect below, for a value of another kind than the one wanted.
Next expectOther(Binder& b, JsonKind kind, std::string_view wantName) {
  if (kind == JsonKind::Null) return b.reader.readNull() ? Next::Null : Next::Failed;
  if (kind == JsonKind::None) {
    // Not a value at all: a syntax fault, which skipValue describes.
    b.reader.skipValue();
    return Next::Failed;
  }
  b.fault = "cannot use " + std::string(kindName(kind)) + " as " + std::string(wantName);
  return Next::Failed;
}

// Checks that the next value is of kind want or null; a null is consumed.
inline Next expect(Binder& b, JsonKind want, std::string_view wantName) {
  JsonKind kind = b.reader.peek();
  if (kind == want) return Next::Value;
  return expectOther(b, kind, wantName);
}

// One field of record R: its name, the name as words, and the function that
// decodes its value into the record.
template <typename R>
struct Field {
  constexpr Field(std::string_view name, bool (*bind)(Binder&, R&))
      : name(name), bind(bind), words(edgeWords(name)) {}
  std::string_view name;
  bool (*bind)(Binder&, R&);
  EdgeWords words;
};

// The fields of each record, one table per record at the end of this part,
// after the functions its bindings use.
template <typename R>
extern const std::array<Field<R>, 0> kFields;

// Index of the field that key names: an exact match first, then one under
// simple case folding; -1 when none. Field names are short words of ASCII
// letters, so an ASCII key can only match one of its own length. This is the
// whole rule, byte by byte; matchField below finds the same on words.
template <typename R, size_t N>
int matchFieldFolded(std::string_view key, bool asciiKey, const std::array<Field<R>, N>& fields) {
  if (!asciiKey) {
    for (size_t i = 0; i < N; ++i) {
      if (equalFoldAscii(key, fields[i].name)) return static_cast<int>(i);
    }
    return -1;
  }
  for (size_t i = 0; i < N; ++i) {
    std::string_view name = fields[i].name;
    if (key.size() != name.size() || key[0] != name[0]) continue;
    size_t k = 1;
    while (k < key.size() && key[k] == name[k]) ++k;
    if (k == key.size()) return static_cast<int>(i);
  }
  for (size_t i = 0; i < N; ++i) {
    std::string_view name = fields[i].name;
    if (key.size() != name.size()) continue;
    size_t k = 0;
    while (k < key.size() && (key[k] | 0x20) == (name[k] | 0x20)) ++k;
    if (k == key.size()) return static_cast<int>(i);
  }
  return -1;
}

// Whether the names of a record differ under folding, which matchField
// relies on: a key then matches at most one of them, exactly or folded.
template <typename R, size_t N>
constexpr bool namesDifferFolded(const std::array<Field<R>, N>& fields) {
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = i + 1; j < N; ++j) {
      std::string_view a = fields[i].name, b = fields[j].name;
      size_t k = 0;
      while (k < a.size() && k < b.size() && (a[k] | 0x20) == (b[k] | 0x20)) ++k;
      if (k == a.size() && k == b.size()) return false;
    }
  }
  return true;
}

// matchFieldFolded, on words, for a short ASCII key: compared with each
// name as two words with bit 0x20 set in every byte, which folds the ASCII
// letters the names are made of as the byte-wise pass does. The names of a
// record differ under folding, so the one name this finds is the one the
// exact pass would find first. A long or non-ASCII key goes the byte-wise
// way.
template <typename R, size_t N>
inline int matchField(std::string_view key, bool asciiKey, const std::array<Field<R>, N>& fields) {
  if (key.size() > kEdgeWordsExact || !asciiKey) return matchFieldFolded(key, asciiKey, fields);
  constexpr uint64_t kFold = 0x2020202020202020;
  EdgeWords w = edgeWords(key);
  for (size_t i = 0; i < N; ++i) {
    const Field<R>& f = fields[i];
    if (f.name.size() == key.size() && (f.words.head | kFold) == (w.head | kFold) &&
        (f.words.tail | kFold) == (w.tail | kFold)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Each bindValue decodes the value at the reader into its target as it
// stands; a null leaves a string or a record unchanged.

bool bindValue(Binder& b, std::string_view& out) {
  switch (expect(b, JsonKind::String, "string")) {
    case Next::Null: return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  return b.reader.readString(&out);
}

// The fields of an object, matched by key; keys that match none are skipped.
template <typename R>
bool bindFields(Binder& b, R& record) {
  static_assert(namesDifferFolded(kFields<R>));
  if (!b.reader.beginObject()) return false;
  std::string_view key;
  while (b.reader.nextKey(key)) {
    int index = matchField(key, b.reader.lastStringAscii(), kFields<R>);
    if (index < 0) {
      if (!b.reader.skipValue()) return false;
      continue;
    }
    const Field<R>& field = kFields<R>[static_cast<size_t>(index)];
    if (!field.bind(b, record)) return leaving(b, {field.name});
  }
  return !b.reader.failed();
}

template <typename R>
bool bindRecord(Binder& b, R& record) {
  switch (expect(b, JsonKind::Object, "object")) {
    case Next::Null: return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  return bindFields(b, record);
}

// A list: null empties it; element i decodes into the list's element i as it
// stands, or a fresh one, and the list ends up as long as the array. The
// elements gather in the binder's scratch list of their type and are stored
// in the arena once, at the end (an earlier list's room is left unused).
template <typename T>
bool bindValue(Binder& b, ModelList<T>& list) {
  switch (expect(b, JsonKind::Array, "array")) {
    case Next::Null: list = {}; return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  if (!b.reader.beginArray()) return false;
  std::vector<T>& items = std::get<std::vector<T>>(b.scratch);
  items.assign(list.begin(), list.end());
  size_t count = 0;
  while (b.reader.nextElement()) {
    if (count == items.size()) items.emplace_back();
    if (!bindRecord(b, items[count])) return leaving(b, {{}, count, true});
    ++count;
  }
  if (b.reader.failed()) return false;
  items.resize(count);
  list = storeList<T>(b.arena, items);
  return true;
}

// An optional record: null sets it to none; an object decodes into the
// record it holds, or into a fresh one.
template <typename T>
bool bindValue(Binder& b, T*& target) {
  switch (expect(b, JsonKind::Object, "object")) {
    case Next::Null: target = nullptr; return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  if (!target) target = newRecord<T>(b.arena);
  return bindFields(b, *target);
}

// The Api record, which PluginInput holds itself.
bool bindValue(Binder& b, std::unique_ptr<ApiSpec>& target) {
  switch (expect(b, JsonKind::Object, "object")) {
    case Next::Null: target.reset(); return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  if (!target) target = std::make_unique<ApiSpec>();
  return bindFields(b, *target);
}

// The property keys that are read, as the map keeps them; empty for any other.
std::string_view readProperty(std::string_view key) {
  for (std::string_view name : {std::string_view("perm"), std::string_view("summary"), std::string_view("public")}) {
    if (key == name) return name;
  }
  return {};
}

// A key that would be perm, summary or public but for its letter case or
// the white space around it is noted, once, for the hint a route without
// perm gets. Such keys are rare: the list is stored again for each.
void noteNearKey(Binder& b, PropertyMap& map, std::string_view key) {
  if (nearPropertyKey(key).empty()) return;
  for (std::string_view known : map.NearKeys) {
    if (known == key) return;
  }
  std::vector<std::string_view> keys(map.NearKeys.begin(), map.NearKeys.end());
  keys.push_back(b.arena.store(key));
  map.NearKeys = storeList<std::string_view>(b.arena, keys);
}

// Properties: null sets the map to none. Of its entries only perm, summary
// and public are ever read, so only they are kept, a key that occurs again
// replacing the earlier value and a null value giving the empty string;
// every other entry is checked and dropped, so a map costs the same however
// many entries it holds.
bool bindValue(Binder& b, PropertyMap*& target) {
  switch (expect(b, JsonKind::Object, "object")) {
    case Next::Null: target = nullptr; return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  if (!target) target = newRecord<PropertyMap>(b.arena);
  if (!b.reader.beginObject()) return false;
  std::string_view key;
  while (b.reader.nextKey(key)) {
    std::string_view kept = readProperty(key);
    // The key view lasts only until the next read: a message may need it.
    b.propertyKey.assign(key);
    std::string_view value;
    switch (expect(b, JsonKind::String, "string")) {
      case Next::Null: break;
      case Next::Failed: return leaving(b, {b.propertyKey, 0, false, true});
      case Next::Value:
        if (!b.reader.readString(kept.empty() ? nullptr : &value)) return false;
        break;
    }
    if (!kept.empty()) {
      target->set(kept, value);
    } else {
      noteNearKey(b, *target, b.propertyKey);
    }
  }
  return !b.reader.failed();
}

bool bindValue(Binder& b, AtDoc& doc) { return bindRecord(b, doc); }

// Service, noting that the document gave one: null leaves it as it stands.
bool bindService(Binder& b, ApiSpec& api) {
  switch (expect(b, JsonKind::Object, "object")) {
    case Next::Null: return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  api.HasService = true;
  return bindFields(b, api.Service);
}

// The class a pointer to member belongs to.
template <typename>
struct MemberOf;
template <typename R, typename T>
struct MemberOf<T R::*> {
  using Record = R;
};

// The binding of a field held in the record's member `member`.
template <auto member>
bool bindMember(Binder& b, typename MemberOf<decltype(member)>::Record& record) {
  return bindValue(b, record.*member);
}

// Types is unused: it is checked against the shape of its records and kept
// nowhere. The shapes below have the fields of TypeDef and Member, matched
// and reported alike, whose bindings check a value's kind and drop it.
struct CheckedType {};
struct CheckedMember {};

template <typename Shape>
bool checkString(Binder& b, Shape&) {
  switch (expect(b, JsonKind::String, "string")) {
    case Next::Null: return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  return b.reader.skipValue();  // a string, validated and dropped
}

// A list of objects of the given shape, null or each element null allowed.
template <typename Shape>
bool checkList(Binder& b) {
  switch (expect(b, JsonKind::Array, "array")) {
    case Next::Null: return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  if (!b.reader.beginArray()) return false;
  Shape shape;
  size_t count = 0;
  while (b.reader.nextElement()) {
    if (!bindRecord(b, shape)) return leaving(b, {{}, count, true});
    ++count;
  }
  return !b.reader.failed();
}

bool checkMembers(Binder& b, CheckedType&) { return checkList<CheckedMember>(b); }
bool bindTypes(Binder& b, ApiSpec&) { return checkList<CheckedType>(b); }

template <>
constexpr auto kFields<CheckedMember> = std::to_array<Field<CheckedMember>>({
    {"Name", checkString<CheckedMember>},
    {"Tag", checkString<CheckedMember>},
});

template <>
constexpr auto kFields<CheckedType> = std::to_array<Field<CheckedType>>({
    {"RawName", checkString<CheckedType>},
    {"Members", checkMembers},
});

// Keeps a member's tag values: its perm value, and its json value beside
// one; nothing without a perm value.
void keepTagValues(Binder& b, Member& member, std::string_view perm, std::string_view json) {
  if (perm.empty()) {
    member.Tag = nullptr;
    return;
  }
  // Both in one string of the arena, written in place (they lie in the
  // reader's window or scratch, never in the arena).
  char* room = b.arena.room(perm.size() + json.size());
  std::memcpy(room, perm.data(), perm.size());
  if (!json.empty()) std::memcpy(room + perm.size(), json.data(), json.size());
  std::string_view kept = b.arena.keep(room, perm.size() + json.size());
  TagValues* values = newRecord<TagValues>(b.arena);
  values->PermValue = kept.substr(0, perm.size());
  values->JsonValue = kept.substr(perm.size());
  member.Tag = values;
}

// A member's tag: its perm and json values replace the member's, and the
// tag itself is not kept (nor the json value, without a perm value).
bool bindTag(Binder& b, Member& member) {
  switch (expect(b, JsonKind::String, "string")) {
    case Next::Null: return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  // The values are looked up in the tag as it stands when its only escapes
  // are \" and \\; when they hold neither a backslash nor a byte above
  // ASCII (which decoding may replace), as most do, they are the decoded
  // ones, and the tag is stepped over undecoded. Most tags hold no perm
  // value: perm:" shows there as perm:\", and one search finds it missing.
  std::string_view raw;
  if (b.reader.peekRawString(&raw)) {
    static_assert(kTagKeyReadPast <= kJsonPadding);  // raw lies in the window
    if (!holdsTagKeyAsItStands(raw, "perm")) {
      member.Tag = nullptr;
      return b.reader.skipValue();
    }
    std::string_view perm = extractTagValueAsItStands(raw, "perm");
    std::string_view json = perm.empty() ? std::string_view() : extractTagValueAsItStands(raw, "json");
    auto asDecoded = [](std::string_view value) {
      for (char c : value) {
        if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) return false;
      }
      return true;
    };
    if (asDecoded(perm) && asDecoded(json)) {
      keepTagValues(b, member, perm, json);
      return b.reader.skipValue();
    }
  }
  std::string_view tag;
  if (!b.reader.viewString(&tag)) return false;
  std::string_view perm = extractTagValue(tag, "perm");
  keepTagValues(b, member, perm, perm.empty() ? std::string_view() : extractTagValue(tag, "json"));
  return true;
}

template <>
constexpr auto kFields<Member> = std::to_array<Field<Member>>({
    {"Name", bindMember<&Member::Name>},
    {"Tag", bindTag},
});

template <>
constexpr auto kFields<TypeDef> = std::to_array<Field<TypeDef>>({
    {"RawName", bindMember<&TypeDef::RawName>},
    {"Members", bindMember<&TypeDef::Members>},
});

template <>
constexpr auto kFields<AtDoc> = std::to_array<Field<AtDoc>>({
    {"Properties", bindMember<&AtDoc::Properties>},
    {"Text", bindMember<&AtDoc::Text>},
});

template <>
constexpr auto kFields<Route> = std::to_array<Field<Route>>({
    {"Method", bindMember<&Route::Method>},
    {"Path", bindMember<&Route::Path>},
    {"Handler", bindMember<&Route::Handler>},
    {"RequestType", bindMember<&Route::RequestType>},
    {"ResponseType", bindMember<&Route::ResponseType>},
    {"AtDoc", bindMember<&Route::AtDoc>},
});

template <>
constexpr auto kFields<Group> = std::to_array<Field<Group>>({
    {"Routes", bindMember<&Group::Routes>},
});

template <>
constexpr auto kFields<ServiceSpec> = std::to_array<Field<ServiceSpec>>({
    {"Name", bindMember<&ServiceSpec::Name>},
    {"Groups", bindMember<&ServiceSpec::Groups>},
});

template <>
constexpr auto kFields<ApiSpec> = std::to_array<Field<ApiSpec>>({
    {"Types", bindTypes},
    {"Service", bindService},
});

template <>
constexpr auto kFields<PluginInput> = std::to_array<Field<PluginInput>>({
    {"Api", bindMember<&PluginInput::Api>},
    {"ApiFilePath", bindMember<&PluginInput::ApiFilePath>},
    {"Style", bindMember<&PluginInput::Style>},
    {"Dir", bindMember<&PluginInput::Dir>},
});

}  // namespace

namespace {

std::variant<PluginInput, Error> decode(JsonReader& reader, PluginInput input) {
  Binder b{reader, *input.arena};
  JsonKind kind = reader.peek();
  // None without a fault: no value starts where the white space ends.
  bool noValue = kind == JsonKind::None && !reader.failed();
  switch (kind) {
    case JsonKind::Null:
      reader.readNull();
      break;
    case JsonKind::Object:
      if (!bindRecord(b, input) && !b.fault.empty()) reader.fail(b.fault + " at " + pathText(b));
      break;
    case JsonKind::None:
      reader.skipValue();  // describes the syntax fault
      break;
    default:
      reader.fail("cannot use " + std::string(kindName(kind)) +
                  " as the top-level value, which must be an object");
      break;
  }
  if (!reader.expectEnd()) {
    Error err = reader.error();
    // Nothing but white space: most likely grantsmith was started by hand
    // with the description named as an argument.
    if (noValue && err.message.starts_with("unexpected end of input (")) {
      err.message.insert(0, "standard input holds no JSON value (the description is read from standard "
                            "input; arguments are ignored): ");
    }
    return err;
  }
  // Read as an empty description, a document under a wrong key would empty
  // every permission of the service; fail instead.
  if (!input.Api) return Error{"no API description: the document has no \"Api\" object", 0, nullptr};
  return input;
}

}  // namespace

namespace {

template <typename Document>
std::variant<PluginInput, Error> decodeHeld(const Document& document) {
  PluginInput input;
  input.arena = std::make_unique<StringArena>();
  // The reader holds its index and skip stack in itself, tens of KiB: on the
  // heap, so the run needs no more stack than a small program does.
  auto reader = std::make_unique<JsonReader>(document, input.arena.get());
  return decode(*reader, std::move(input));
}

}  // namespace

std::variant<PluginInput, Error> decodeInput(std::string_view document) { return decodeHeld(document); }

std::variant<PluginInput, Error> decodeInput(const PaddedJson& document) { return decodeHeld(document); }

std::variant<PluginInput, Error> readInput() {
  // Larger pipe buffers mean fewer wake-ups; where it fails nothing is lost.
  fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
  return readInputFrom(STDIN_FILENO, kJsonWindow);
}

std::variant<PluginInput, Error> readInputFrom(int fd, size_t window) {
  PluginInput input;
  input.arena = std::make_unique<StringArena>();
  // A large model's pages are faulted in beside the decoding, not in it.
  input.arena->warmAhead(true);
  // On the heap, as above.
  auto reader = std::make_unique<JsonReader>(fd, input.arena.get(), window);
  auto decoded = decode(*reader, std::move(input));
  // The host writes the whole document: read it to its end, as on success,
  // unless it is endless (the drain is bounded in time and amount).
  if (std::holds_alternative<Error>(decoded)) reader->drain();
  if (auto* model = std::get_if<PluginInput>(&decoded)) model->arena->warmAhead(false);
  return decoded;
}
