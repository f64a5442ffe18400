#include "input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "json_reader.h"
#include "unicode.h"

std::string_view PropertyMap::get(std::string_view key) const {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->first == key) return it->second;
  }
  return {};
}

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
  std::vector<PathStep> path;
};

class PathScope {
 public:
  PathScope(Binder& b, PathStep step) : b_(b) { b_.path.push_back(step); }
  ~PathScope() { b_.path.pop_back(); }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;

 private:
  Binder& b_;
};

std::string pathText(const Binder& b) {
  std::string text;
  for (const PathStep& step : b.path) {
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
          static const char hex[] = "0123456789abcdef";
          text += "\\u00";
          text += hex[u >> 4];
          text += hex[u & 15];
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

// Checks that the next value is of kind want or null; a null is consumed.
Next expect(Binder& b, JsonKind want, std::string_view wantName) {
  JsonKind kind = b.reader.peek();
  if (kind == want) return Next::Value;
  if (kind == JsonKind::Null) return b.reader.readNull() ? Next::Null : Next::Failed;
  if (kind == JsonKind::None) {
    // Not a value at all: a syntax fault, which skipValue describes.
    b.reader.skipValue();
    return Next::Failed;
  }
  b.reader.fail("cannot use " + std::string(kindName(kind)) + " as " + std::string(wantName) +
                " at " + pathText(b));
  return Next::Failed;
}

// Index of the field that key names: an exact match first, then one under
// simple case folding; -1 when none. Field names are short words of ASCII
// letters, so an ASCII key can only match one of its own length.
template <size_t N>
int matchField(std::string_view key, bool asciiKey, const std::array<std::string_view, N>& names) {
  if (!asciiKey) {
    for (size_t i = 0; i < N; ++i) {
      if (equalFoldAscii(key, names[i])) return static_cast<int>(i);
    }
    return -1;
  }
  int folded = -1;
  for (size_t i = 0; i < N; ++i) {
    std::string_view name = names[i];
    if (key.size() != name.size() || (key[0] | 0x20) != (name[0] | 0x20)) continue;
    bool exact = true, anyCase = true;
    for (size_t k = 0; k < key.size() && anyCase; ++k) {
      exact &= key[k] == name[k];
      anyCase = (key[k] | 0x20) == (name[k] | 0x20);
    }
    if (exact) return static_cast<int>(i);
    if (anyCase && folded < 0) folded = static_cast<int>(i);
  }
  return folded;
}

// Field names of each record, in the order of its switch.
constexpr std::array<std::string_view, 2> kMemberFields = {"Name", "Tag"};
constexpr std::array<std::string_view, 2> kTypeDefFields = {"RawName", "Members"};
constexpr std::array<std::string_view, 2> kAtDocFields = {"Properties", "Text"};
constexpr std::array<std::string_view, 6> kRouteFields = {"Method", "Path", "Handler", "RequestType", "ResponseType", "AtDoc"};
constexpr std::array<std::string_view, 1> kGroupFields = {"Routes"};
constexpr std::array<std::string_view, 2> kServiceSpecFields = {"Name", "Groups"};
constexpr std::array<std::string_view, 2> kApiSpecFields = {"Types", "Service"};
constexpr std::array<std::string_view, 4> kPluginInputFields = {"Api", "ApiFilePath", "Style", "Dir"};

// A null leaves the string as it stands; out null validates only.
bool bindString(Binder& b, std::string_view field, std::string_view* out) {
  PathScope scope(b, {field});
  switch (expect(b, JsonKind::String, "string")) {
    case Next::Null: return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  return b.reader.readString(out);
}

// Opens the object of a record; false with nothing opened on null or a fault.
bool openRecord(Binder& b, bool& ok) {
  switch (expect(b, JsonKind::Object, "object")) {
    case Next::Null: ok = true; return false;
    case Next::Failed: ok = false; return false;
    case Next::Value: break;
  }
  ok = b.reader.beginObject();
  return ok;
}

// Each bind function decodes into the record as it stands (or, given null,
// only validates). A null leaves a record unchanged.

bool bindRecord(Binder& b, Member* member) {
  bool ok;
  if (!openRecord(b, ok)) return ok;
  std::string_view key;
  while (b.reader.nextKey(key)) {
    bool good = true;
    switch (matchField(key, b.reader.lastStringAscii(), kMemberFields)) {
      case 0: good = bindString(b, "Name", member ? &member->Name : nullptr); break;
      case 1: good = bindString(b, "Tag", member ? &member->Tag : nullptr); break;
      default: good = b.reader.skipValue(); break;
    }
    if (!good) return false;
  }
  return !b.reader.failed();
}

template <typename T>
bool bindList(Binder& b, std::string_view field, std::vector<T>* list) {
  PathScope scope(b, {field});
  switch (expect(b, JsonKind::Array, "array")) {
    case Next::Null:
      if (list) list->clear();
      return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  if (!b.reader.beginArray()) return false;
  size_t count = 0;
  while (b.reader.nextElement()) {
    PathScope element(b, {{}, count, true});
    T* item = nullptr;
    if (list) {
      if (count == list->size()) list->emplace_back();
      item = &(*list)[count];
    }
    if (!bindRecord(b, item)) return false;
    ++count;
  }
  if (b.reader.failed()) return false;
  if (list) {
    list->resize(count);
    // Spare room in a small list is memory in use; in a large one it is
    // pages never touched, and shrinking would copy the whole list.
    if (list->capacity() * sizeof(T) <= 64 * 1024) list->shrink_to_fit();
  }
  return true;
}

bool bindRecord(Binder& b, TypeDef* type) {
  bool ok;
  if (!openRecord(b, ok)) return ok;
  std::string_view key;
  while (b.reader.nextKey(key)) {
    bool good = true;
    switch (matchField(key, b.reader.lastStringAscii(), kTypeDefFields)) {
      case 0: good = bindString(b, "RawName", type ? &type->RawName : nullptr); break;
      case 1: good = bindList(b, "Members", type ? &type->Members : nullptr); break;
      default: good = b.reader.skipValue(); break;
    }
    if (!good) return false;
  }
  return !b.reader.failed();
}

// An optional record: null sets it to none; an object decodes into the
// record it holds, or into a fresh one.
template <typename T>
bool bindOptional(Binder& b, std::string_view field, std::unique_ptr<T>* target) {
  PathScope scope(b, {field});
  JsonKind kind = b.reader.peek();
  if (kind == JsonKind::Null) {
    if (target) target->reset();
    return b.reader.readNull();
  }
  if (kind == JsonKind::Object && target && !*target) *target = std::make_unique<T>();
  return bindRecord(b, target ? target->get() : static_cast<T*>(nullptr));
}

bool bindProperties(Binder& b, std::unique_ptr<PropertyMap>* target) {
  PathScope scope(b, {"Properties"});
  switch (expect(b, JsonKind::Object, "object")) {
    case Next::Null:
      if (target) target->reset();
      return true;
    case Next::Failed: return false;
    case Next::Value: break;
  }
  if (target && !*target) *target = std::make_unique<PropertyMap>();
  PropertyMap* map = target ? target->get() : nullptr;
  if (!b.reader.beginObject()) return false;
  std::string_view key;
  while (b.reader.nextKey(key)) {
    // The key view lasts only until the next read: store it first.
    std::string_view stored = b.arena.store(key);
    PathScope entry(b, {stored, 0, false, true});
    std::string_view value;
    switch (expect(b, JsonKind::String, "string")) {
      case Next::Null: break;
      case Next::Failed: return false;
      case Next::Value:
        if (!b.reader.readString(map ? &value : nullptr)) return false;
        break;
    }
    if (map) map->entries.emplace_back(stored, value);
  }
  return !b.reader.failed();
}

bool bindRecord(Binder& b, AtDoc* doc) {
  bool ok;
  if (!openRecord(b, ok)) return ok;
  std::string_view key;
  while (b.reader.nextKey(key)) {
    bool good = true;
    switch (matchField(key, b.reader.lastStringAscii(), kAtDocFields)) {
      case 0: good = bindProperties(b, doc ? &doc->Properties : nullptr); break;
      case 1: good = bindString(b, "Text", doc ? &doc->Text : nullptr); break;
      default: good = b.reader.skipValue(); break;
    }
    if (!good) return false;
  }
  return !b.reader.failed();
}

bool bindRecord(Binder& b, Route* route) {
  bool ok;
  if (!openRecord(b, ok)) return ok;
  std::string_view key;
  while (b.reader.nextKey(key)) {
    bool good = true;
    switch (matchField(key, b.reader.lastStringAscii(), kRouteFields)) {
      case 0: good = bindString(b, "Method", route ? &route->Method : nullptr); break;
      case 1: good = bindString(b, "Path", route ? &route->Path : nullptr); break;
      case 2: good = bindString(b, "Handler", route ? &route->Handler : nullptr); break;
      case 3: good = bindOptional(b, "RequestType", route ? &route->RequestType : nullptr); break;
      case 4: good = bindOptional(b, "ResponseType", route ? &route->ResponseType : nullptr); break;
      case 5: {
        PathScope scope(b, {"AtDoc"});
        good = bindRecord(b, route ? &route->AtDoc : nullptr);
        break;
      }
      default: good = b.reader.skipValue(); break;
    }
    if (!good) return false;
  }
  return !b.reader.failed();
}

bool bindRecord(Binder& b, Group* group) {
  bool ok;
  if (!openRecord(b, ok)) return ok;
  std::string_view key;
  while (b.reader.nextKey(key)) {
    bool good = true;
    switch (matchField(key, b.reader.lastStringAscii(), kGroupFields)) {
      case 0: good = bindList(b, "Routes", group ? &group->Routes : nullptr); break;
      default: good = b.reader.skipValue(); break;
    }
    if (!good) return false;
  }
  return !b.reader.failed();
}

bool bindRecord(Binder& b, ServiceSpec* service) {
  bool ok;
  if (!openRecord(b, ok)) return ok;
  std::string_view key;
  while (b.reader.nextKey(key)) {
    bool good = true;
    switch (matchField(key, b.reader.lastStringAscii(), kServiceSpecFields)) {
      case 0: good = bindString(b, "Name", service ? &service->Name : nullptr); break;
      case 1: good = bindList(b, "Groups", service ? &service->Groups : nullptr); break;
      default: good = b.reader.skipValue(); break;
    }
    if (!good) return false;
  }
  return !b.reader.failed();
}

bool bindRecord(Binder& b, ApiSpec* api) {
  bool ok;
  if (!openRecord(b, ok)) return ok;
  std::string_view key;
  while (b.reader.nextKey(key)) {
    bool good = true;
    switch (matchField(key, b.reader.lastStringAscii(), kApiSpecFields)) {
      // Types is unused: checked for its shape, kept nowhere.
      case 0: good = bindList(b, "Types", static_cast<std::vector<TypeDef>*>(nullptr)); break;
      case 1: {
        PathScope scope(b, {"Service"});
        good = bindRecord(b, api ? &api->Service : nullptr);
        break;
      }
      default: good = b.reader.skipValue(); break;
    }
    if (!good) return false;
  }
  return !b.reader.failed();
}

bool bindRecord(Binder& b, PluginInput* input) {
  bool ok;
  if (!openRecord(b, ok)) return ok;
  std::string_view key;
  while (b.reader.nextKey(key)) {
    bool good = true;
    switch (matchField(key, b.reader.lastStringAscii(), kPluginInputFields)) {
      case 0: good = bindOptional(b, "Api", &input->Api); break;
      case 1: good = bindString(b, "ApiFilePath", &input->ApiFilePath); break;
      case 2: good = bindString(b, "Style", &input->Style); break;
      case 3: good = bindString(b, "Dir", &input->Dir); break;
      default: good = b.reader.skipValue(); break;
    }
    if (!good) return false;
  }
  return !b.reader.failed();
}

}  // namespace

namespace {

std::variant<PluginInput, Error> decode(JsonReader& reader, PluginInput input) {
  Binder b{reader, *input.arena, {}};
  switch (reader.peek()) {
    case JsonKind::Null:
      reader.readNull();
      break;
    case JsonKind::Object:
      bindRecord(b, &input);
      break;
    case JsonKind::None:
      reader.skipValue();  // describes the syntax fault
      break;
    default:
      reader.fail("cannot use " + std::string(kindName(reader.peek())) +
                  " as the top-level value, which must be an object");
      break;
  }
  if (!reader.finish()) return reader.error();
  // Read as an empty description, a document under a wrong key would empty
  // every permission of the service; fail instead.
  if (!input.Api) return Error{"no API description: the document has no \"Api\" object"};
  return input;
}

}  // namespace

std::variant<PluginInput, Error> decodeInput(std::string_view document) {
  PluginInput input;
  input.arena = std::make_unique<StringArena>();
  JsonReader reader(document, input.arena.get());
  return decode(reader, std::move(input));
}

std::variant<PluginInput, Error> readInput() {
  // Larger pipe buffers mean fewer wake-ups; where it fails nothing is lost.
  fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
  return readInputFrom(STDIN_FILENO, kJsonWindow);
}

std::variant<PluginInput, Error> readInputFrom(int fd, size_t window) {
  PluginInput input;
  input.arena = std::make_unique<StringArena>();
  JsonReader reader(fd, input.arena.get(), window);
  auto decoded = decode(reader, std::move(input));
  // The host wrote the whole document: read it to its end, as on success.
  if (std::holds_alternative<Error>(decoded)) reader.drain();
  return decoded;
}
