#include "input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "hex.h"
#include "json_reader.h"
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
  // While inScratch, strings are checked but not stored, and every element of
  // a list decodes into its first: scratchTypes holds at most one record.
  bool inScratch = false;
  std::vector<TypeDef> scratchTypes{};
  // The key of the property being read.
  std::string propertyKey{};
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

// One field of record R: its name and the function that decodes its value
// into the record.
template <typename R>
struct Field {
  std::string_view name;
  bool (*bind)(Binder&, R&);
};

// The fields of each record, one table per record at the end of this part,
// after the functions its bindings use.
template <typename R>
extern const std::array<Field<R>, 0> kFields;

// Index of the field that key names: an exact match first, then one under
// simple case folding; -1 when none. Field names are short words of ASCII
// letters, so an ASCII key can only match one of its own length. Hosts write
// the names as they are, so the exact pass alone finds nearly every field.
template <typename R, size_t N>
int matchField(std::string_view key, bool asciiKey, const std::array<Field<R>, N>& fields) {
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

// Each bindValue decodes the value at the reader into its target as it
// stands; a null leaves a string or a record unchanged.

bool bindValue(Binder& b, std::string_view& out) {
  switch (expect(b, JsonKind::String, "string")) {
    case Next::Null: return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  return b.reader.readString(b.inScratch ? nullptr : &out);
}

// The fields of an object, matched by key; keys that match none are skipped.
template <typename R>
bool bindFields(Binder& b, R& record) {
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
// stands, or a fresh one, and the list ends up as long as the array. In
// scratch every element decodes into the first.
template <typename T>
bool bindValue(Binder& b, std::vector<T>& list) {
  switch (expect(b, JsonKind::Array, "array")) {
    case Next::Null: list.clear(); return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  if (!b.reader.beginArray()) return false;
  // Room for a typical list at once, rather than growing it from one.
  if (!b.inScratch && list.empty()) list.reserve(8);
  size_t count = 0;
  while (b.reader.nextElement()) {
    size_t slot = b.inScratch ? 0 : count;
    if (slot == list.size()) list.emplace_back();
    if (!bindRecord(b, list[slot])) return leaving(b, {{}, count, true});
    ++count;
  }
  if (b.reader.failed()) return false;
  if (b.inScratch) return true;
  list.resize(count);
  // Spare room in a small list is memory in use; in a large one it is
  // pages never touched, and shrinking would copy the whole list.
  if (list.capacity() * sizeof(T) <= 64 * 1024) list.shrink_to_fit();
  return true;
}

// An optional record: null sets it to none; an object decodes into the
// record it holds, or into a fresh one.
template <typename T>
bool bindValue(Binder& b, std::unique_ptr<T>& target) {
  switch (expect(b, JsonKind::Object, "object")) {
    case Next::Null: target.reset(); return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  if (!target) target = std::make_unique<T>();
  return bindFields(b, *target);
}

// The property keys that are read, as the map keeps them; empty for any other.
std::string_view readProperty(std::string_view key) {
  for (std::string_view name : {std::string_view("perm"), std::string_view("summary"), std::string_view("public")}) {
    if (key == name) return name;
  }
  return {};
}

// Properties: null sets the map to none. Of its entries only perm, summary
// and public are ever read, so only they are kept, a key that occurs again
// replacing the earlier value and a null value giving the empty string;
// every other entry is checked and dropped, so a map costs the same however
// many entries it holds.
bool bindValue(Binder& b, std::unique_ptr<PropertyMap>& target) {
  switch (expect(b, JsonKind::Object, "object")) {
    case Next::Null: target.reset(); return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  if (!target) target = std::make_unique<PropertyMap>();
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
    if (kept.empty()) continue;
    auto& entries = target->entries;
    auto earlier = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == kept; });
    if (earlier != entries.end()) {
      earlier->second = value;
    } else {
      entries.emplace_back(kept, value);
    }
  }
  return !b.reader.failed();
}

bool bindValue(Binder& b, AtDoc& doc) { return bindRecord(b, doc); }
bool bindValue(Binder& b, ServiceSpec& service) { return bindRecord(b, service); }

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

// Types is unused: its elements are checked through one scratch record that
// keeps none of their strings.
bool bindTypes(Binder& b, ApiSpec&) {
  b.inScratch = true;
  bool ok = bindValue(b, b.scratchTypes);
  b.inScratch = false;
  return ok;
}

template <>
constexpr auto kFields<Member> = std::to_array<Field<Member>>({
    {"Name", bindMember<&Member::Name>},
    {"Tag", bindMember<&Member::Tag>},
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
    {"Service", bindMember<&ApiSpec::Service>},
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

std::variant<PluginInput, Error> decodeInput(std::string_view document) {
  PluginInput input;
  input.arena = std::make_unique<StringArena>();
  // The reader holds its index and skip stack in itself, tens of KiB: on the
  // heap, so the run needs no more stack than a small program does.
  auto reader = std::make_unique<JsonReader>(document, input.arena.get());
  return decode(*reader, std::move(input));
}

std::variant<PluginInput, Error> readInput() {
  // Larger pipe buffers mean fewer wake-ups; where it fails nothing is lost.
  fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
  return readInputFrom(STDIN_FILENO, kJsonWindow);
}

std::variant<PluginInput, Error> readInputFrom(int fd, size_t window) {
  PluginInput input;
  input.arena = std::make_unique<StringArena>();
  // On the heap, as above.
  auto reader = std::make_unique<JsonReader>(fd, input.arena.get(), window);
  auto decoded = decode(*reader, std::move(input));
  // The host wrote the whole document: read it to its end, as on success.
  if (std::holds_alternative<Error>(decoded)) reader->drain();
  return decoded;
}
