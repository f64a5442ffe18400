/*
 * Feeds JSON documents to the decoder and compares either the resulting model or the full error
 * text with what is expected. Most tests go through decodeOk or decodeError, which wrap
 * decodeInput for a document held in memory. The later ones also read the same bytes in place,
 * from temporary files through windows of chosen sizes, and from pipes, and require the same
 * outcome as in memory. Two tests switch the block classifier for the whole process while they
 * run, so they must put the best one back before they end.
 */
#include "input.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "json/block_classifier.h"
#include "json/reader.h"
#include "unicode.h"
#include "pipe_input.h"

namespace {

// On a decoding error this records a failure but does not stop the caller, which goes on with an
// empty model. Tests that follow a pointer in the result therefore assert it first where an empty
// model would matter.
PluginInput decodeOk(std::string_view doc) {
  auto decoded = decodeInput(doc);
  if (auto* err = std::get_if<Error>(&decoded)) {
    ADD_FAILURE() << doc << ": " << errorText(*err);
    return {};
  }
  // The move is written out because what is returned is a part of the local variant, not the local
  // itself, so the language would not move it on its own.
  return std::move(std::get<PluginInput>(decoded));
}

// The empty string means that the document decoded. Tables below rely on this: a row with an empty
// expected message asserts success, and comparing for equality covers both outcomes at once.
std::string decodeError(std::string_view doc) {
  auto decoded = decodeInput(doc);
  if (auto* err = std::get_if<Error>(&decoded)) return errorText(*err);
  return "";
}

// The result refers into the given model, so the model has to be a named variable that lives as
// long as the route is used; passing a temporary would leave the reference dangling. Api must be
// present, since it is followed unchecked.
const Route& firstRoute(const PluginInput& input) {
  return input.Api->Service.Groups.at(0).Routes.at(0);
}

// The document mixes fields of the model with keys such as Extra, Annotation and Docs, whose
// values have other shapes, nested ones included. Those have to be passed over without disturbing
// the fields that come after them.
TEST(Input, DecodesTheModel) {
  PluginInput input = decodeOk(R"({
    "ApiFilePath": "a.desc", "Style": "s", "Dir": "out", "Extra": {"deep": [1, {"x": null}]},
    "Api": {"Types": [{"RawName": "T", "Members": [{"Name": "n", "Tag": "t"}]}],
      "Service": {"Name": "svc", "Groups": [{"Annotation": {}, "Routes": [{
        "Method": "get", "Path": "/p", "Handler": "H",
        "RequestType": {"RawName": "Req", "Members": [{"Name": "A", "Tag": "`json:\"a,omitempty\" perm:\"api:a\"`", "Docs": []}]},
        "AtDoc": {"Properties": {"perm": "api:x", "summary": null}, "Text": "doc"}}]}]}}})");
  EXPECT_EQ(input.ApiFilePath, "a.desc");
  EXPECT_EQ(input.Style, "s");
  EXPECT_EQ(input.Dir, "out");
  // Asserted rather than expected, because the lines below follow the pointer.
  ASSERT_TRUE(input.Api);
  EXPECT_EQ(input.Api->Service.Name, "svc");
  const Route& route = firstRoute(input);
  EXPECT_EQ(route.Method, "get");
  EXPECT_EQ(route.Path, "/p");
  EXPECT_EQ(route.Handler, "H");
  ASSERT_TRUE(route.RequestType);
  EXPECT_EQ(route.RequestType->RawName, "Req");
  ASSERT_EQ(route.RequestType->Members.size(), 1u);
  EXPECT_EQ(route.RequestType->Members[0].Name, "A");
  EXPECT_EQ(route.RequestType->Members[0].PermValue(), "api:a");
  // The tag says "a,omitempty"; the value kept ends at the comma, so the options do not become
  // part of the name.
  EXPECT_EQ(route.RequestType->Members[0].JsonValue(), "a");
  // The document has no ResponseType key at all, and an optional record that is never mentioned
  // stays none.
  EXPECT_FALSE(route.ResponseType);
  ASSERT_TRUE(route.AtDoc.Properties);
  EXPECT_EQ(route.AtDoc.Properties->get("perm"), "api:x");
  EXPECT_EQ(route.AtDoc.Properties->get("summary"), "");  // null gives the empty string
  EXPECT_EQ(route.AtDoc.Text, "doc");
}

TEST(Input, EmptyDescriptions) {
  // No description at all fails, judged after every repeated key is applied.
  for (std::string_view doc : {"null", " {} ", R"({"Api": null})", R"({"aPI": null, "Dir": "d"})",
                               R"({"Api": {"Service": {}}, "api": null})"}) {
    // The last document shows why the check has to wait for the end: its first Api is a usable
    // object, but the later null under a folded spelling takes it away again, so the whole
    // document counts as having none.
    EXPECT_EQ(decodeError(doc), "no API description: the document has no \"Api\" object") << doc;
  }
  // The opposite order: the null comes first and the object after it, so a description exists in
  // the end and decoding succeeds.
  EXPECT_TRUE(decodeOk(R"({"Api": null, "API": {}})").Api);
  // An empty Api object is enough to decode. Its Service is then present with no groups, so code
  // reading the model can walk the groups without asking whether the key was given.
  PluginInput noService = decodeOk(R"({"Api": {}})");
  ASSERT_TRUE(noService.Api);
  EXPECT_TRUE(noService.Api->Service.Groups.empty());
  PluginInput noDoc = decodeOk(R"({"Api": {"Service": {"Groups": [{"Routes": [{"Method": "get"}]}]}}})");
  // The route has a Method and no AtDoc, which must give no property map at all, as distinct from
  // an empty one.
  EXPECT_FALSE(firstRoute(noDoc).AtDoc.Properties);
}

// Field names match whatever their case, while the keys inside Properties must match exactly. The
// bytes C5 BF are U+017F, the long s, which folds to s, so a key starting with it still names
// Style.
TEST(Input, KeysMatchUnderSimpleCaseFolding) {
  PluginInput input = decodeOk(
      "{\"dIR\": \"d\", \"\xC5\xBFTYLE\": \"folded\", \"api\": {\"SERVICE\": {\"groups\": [{\"ROUTES\": "
      "[{\"method\": \"m\", \"atdoc\": {\"properties\": {\"Perm\": \"exact keys only\", \"perm\": \"p\"}}}]}]}}}");
  EXPECT_EQ(input.Dir, "d");
  EXPECT_EQ(input.Style, "folded");
  const Route& route = firstRoute(input);
  EXPECT_EQ(route.Method, "m");
  // Both spellings are in the map and "Perm" comes first; only the exact one may supply the value,
  // so the result is "p" and not the text of the other entry.
  EXPECT_EQ(route.AtDoc.Properties->get("perm"), "p");
  EXPECT_EQ(route.AtDoc.Properties->get("Perm"), "");  // another key, dropped
  // An escaped key is decoded before matching.
  EXPECT_EQ(decodeOk(R"({"\u0044ir": "esc", "Api": {}})").Dir, "esc");
  // Near misses are other keys, skipped.
  EXPECT_EQ(decodeOk(R"({"Dir ": "x", "Di": "y", "Api": {}})").Dir, "");

  // Folding can match strings of different byte lengths: the Kelvin sign takes three bytes and
  // stands for one letter, so five bytes equal the three of "key". A comparison that first
  // required equal lengths would get this wrong.
  EXPECT_TRUE(equalFoldAscii("\xE2\x84\xAA" "ey", "key"));  // Kelvin sign
  EXPECT_TRUE(equalFoldAscii("\xC5\xBF", "S"));
  // Simple folding maps one character to one character. The sharp s equals "ss" only under full
  // folding, so it must not match here.
  EXPECT_FALSE(equalFoldAscii("\xC3\x9F", "ss"));
  // Neither side may be a mere prefix of the other, whichever of them is the longer.
  EXPECT_FALSE(equalFoldAscii("dirx", "Dir"));
  EXPECT_FALSE(equalFoldAscii("Di", "Dir"));
}

// Every way a key can name a field, or just miss one: exact and folded
// spellings, one byte short or long, escaped, non-ASCII folds (U+017F for s;
// the Kelvin sign folds to k, which no field name holds), keys past the
// longest name. A value of the wrong kind names the field a key matched, in
// full with its place; an empty message: the key matched none.
TEST(Input, KeysDispatchToTheirFields) {
  // The documents of the top group start with an empty Api object, since without one even a
  // skipped key would end in the missing-description error and an empty message could never be
  // expected.
  struct Case {
    // Each document gives the key under test the value 1, or the object holding it when the key is
    // deeper. No field of the model takes a number, so a key that matches has to fail and a key
    // that does not match is skipped.
    std::string_view doc;
    // The place is that of the value, counted from 1 in bytes. In the first row the 1 is the 20th
    // byte. Writing the r of Dir as a six-byte escape moves it five further, to 25, and the
    // two-byte long s moves the Style row from 22 to 23. The path uses the field's own spelling,
    // not the one in the document.
    std::string_view want;
  } cases[] = {
  // top
  {"{\"Api\": {}, \"Dir\": 1}", "cannot use number as string at Dir (line 1, column 20)"},
  {"{\"Api\": {}, \"dir\": 1}", "cannot use number as string at Dir (line 1, column 20)"},
  {"{\"Api\": {}, \"DIR\": 1}", "cannot use number as string at Dir (line 1, column 20)"},
  {"{\"Api\": {}, \"dIr\": 1}", "cannot use number as string at Dir (line 1, column 20)"},
  {"{\"Api\": {}, \"Di\": 1}", ""},
  {"{\"Api\": {}, \"Dirr\": 1}", ""},
  {"{\"Api\": {}, \"Dir \": 1}", ""},
  {"{\"Api\": {}, \"Di\\u0072\": 1}", "cannot use number as string at Dir (line 1, column 25)"},
  {"{\"Api\": {}, \"\\u0044IR\": 1}", "cannot use number as string at Dir (line 1, column 25)"},
  {"{\"Api\": {}, \"D\\u0130r\": 1}", ""},
  {"{\"Api\": {}, \"Style\": 1}", "cannot use number as string at Style (line 1, column 22)"},
  {"{\"Api\": {}, \"\xC5" "\xBF" "tyle\": 1}", "cannot use number as string at Style (line 1, column 23)"},
  {"{\"Api\": {}, \"\xC5" "\xBF" "TYLE\": 1}", "cannot use number as string at Style (line 1, column 23)"},
  {"{\"Api\": {}, \"Styl\": 1}", ""},
  {"{\"Api\": {}, \"Styles\": 1}", ""},
  {"{\"Api\": {}, \"Api\": 1}", "cannot use number as object at Api (line 1, column 20)"},
  {"{\"Api\": {}, \"API\": 1}", "cannot use number as object at Api (line 1, column 20)"},
  {"{\"Api\": {}, \"aPi\": 1}", "cannot use number as object at Api (line 1, column 20)"},
  {"{\"Api\": {}, \"Ap\": 1}", ""},
  {"{\"Api\": {}, \"Apis\": 1}", ""},
  {"{\"Api\": {}, \"ApiFilePath\": 1}", "cannot use number as string at ApiFilePath (line 1, column 28)"},
  {"{\"Api\": {}, \"apifilepath\": 1}", "cannot use number as string at ApiFilePath (line 1, column 28)"},
  {"{\"Api\": {}, \"APIFILEPATH\": 1}", "cannot use number as string at ApiFilePath (line 1, column 28)"},
  {"{\"Api\": {}, \"ApiFilePat\": 1}", ""},
  {"{\"Api\": {}, \"ApiFilePathX\": 1}", ""},
  {"{\"Api\": {}, \"ApiFilePathApiFi\": 1}", ""},
  {"{\"Api\": {}, \"Dir\xE2" "\x84" "\xAA" "\": 1}", ""},
  {"{\"Api\": {}, \"\xE2" "\x84" "\xAA" "\": 1}", ""},
  {"{\"Api\": {}, \"\": 1}", ""},
  {"{\"Api\": {}, \"Dir\\u0000\": 1}", ""},
  {"{\"Api\": {}, \"Style\xCC" "\x81" "\": 1}", ""},
  {"{\"Api\": {}, \"\\u017ftyle\": 1}", "cannot use number as string at Style (line 1, column 27)"},
  {"{\"Api\": {}, \"\\u017FTYL\\u0045\": 1}", "cannot use number as string at Style (line 1, column 32)"},
  // route
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"Method\": 1}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].Method (line 1, column 56)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"METHOD\": 1}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].Method (line 1, column 56)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"Metho\": 1}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"Methods\": 1}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"Path\": 1}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].Path (line 1, column 54)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"PATH\": 1}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].Path (line 1, column 54)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"pAtH\": 1}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].Path (line 1, column 54)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"Handler\": 1}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].Handler (line 1, column 57)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"HANDLER\": 1}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].Handler (line 1, column 57)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"handleR\": 1}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].Handler (line 1, column 57)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": 1}]}]}}}", "cannot use number as object at Api.Service.Groups[0].Routes[0].RequestType (line 1, column 61)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"requesttype\": 1}]}]}}}", "cannot use number as object at Api.Service.Groups[0].Routes[0].RequestType (line 1, column 61)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"REQUESTTYPE\": 1}]}]}}}", "cannot use number as object at Api.Service.Groups[0].Routes[0].RequestType (line 1, column 61)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"Reque\xC5" "\xBF" "tType\": 1}]}]}}}", "cannot use number as object at Api.Service.Groups[0].Routes[0].RequestType (line 1, column 62)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestTyp\": 1}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestTypes\": 1}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"ResponseType\": 1}]}]}}}", "cannot use number as object at Api.Service.Groups[0].Routes[0].ResponseType (line 1, column 62)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"Re\xC5" "\xBF" "ponseType\": 1}]}]}}}", "cannot use number as object at Api.Service.Groups[0].Routes[0].ResponseType (line 1, column 63)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RESPON\xC5" "\xBF" "ETYPE\": 1}]}]}}}", "cannot use number as object at Api.Service.Groups[0].Routes[0].ResponseType (line 1, column 63)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"ResponseTypee\": 1}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"ResponseTypeResp\": 1}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"ResponseTypeRespo\": 1}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"AtDoc\": 1}]}]}}}", "cannot use number as object at Api.Service.Groups[0].Routes[0].AtDoc (line 1, column 55)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"ATDOC\": 1}]}]}}}", "cannot use number as object at Api.Service.Groups[0].Routes[0].AtDoc (line 1, column 55)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"atdoc\": 1}]}]}}}", "cannot use number as object at Api.Service.Groups[0].Routes[0].AtDoc (line 1, column 55)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"AtDo\": 1}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"AtDocs\": 1}]}]}}}", ""},
  // member
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"Name\": 1}]}}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].RequestType.Members[0].Name (line 1, column 83)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"NAME\": 1}]}}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].RequestType.Members[0].Name (line 1, column 83)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"name\": 1}]}}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].RequestType.Members[0].Name (line 1, column 83)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"Nam\": 1}]}}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"Names\": 1}]}}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"Tag\": 1}]}}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].RequestType.Members[0].Tag (line 1, column 82)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"TAG\": 1}]}}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].RequestType.Members[0].Tag (line 1, column 82)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"tAg\": 1}]}}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].RequestType.Members[0].Tag (line 1, column 82)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"T\\u0041G\": 1}]}}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].RequestType.Members[0].Tag (line 1, column 87)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"Ta\": 1}]}}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"Tags\": 1}]}}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"Ta\xE2" "\x84" "\xAA" "\": 1}]}}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"T\xD0" "\xB0" "g\": 1}]}}]}]}}}", ""},
  // types
  {"{\"Api\": {\"Types\": 1}}", "cannot use number as array at Api.Types (line 1, column 19)"},
  {"{\"Api\": {\"TYPES\": 1}}", "cannot use number as array at Api.Types (line 1, column 19)"},
  {"{\"Api\": {\"type\xC5" "\xBF" "\": 1}}", "cannot use number as array at Api.Types (line 1, column 20)"},
  {"{\"Api\": {\"Type\": 1}}", ""},
  {"{\"Api\": {\"Typess\": 1}}", ""},
  {"{\"Api\": {\"Service\": 1}}", "cannot use number as object at Api.Service (line 1, column 21)"},
  {"{\"Api\": {\"\xC5" "\xBF" "ervice\": 1}}", "cannot use number as object at Api.Service (line 1, column 22)"},
  {"{\"Api\": {\"SERVICE\": 1}}", "cannot use number as object at Api.Service (line 1, column 21)"},
  // typedef
  {"{\"Api\": {\"Types\": [{\"RawName\": 1}]}}", "cannot use number as string at Api.Types[0].RawName (line 1, column 32)"},
  {"{\"Api\": {\"Types\": [{\"rawname\": 1}]}}", "cannot use number as string at Api.Types[0].RawName (line 1, column 32)"},
  {"{\"Api\": {\"Types\": [{\"RAWNAME\": 1}]}}", "cannot use number as string at Api.Types[0].RawName (line 1, column 32)"},
  {"{\"Api\": {\"Types\": [{\"RawNam\": 1}]}}", ""},
  {"{\"Api\": {\"Types\": [{\"Members\": 1}]}}", "cannot use number as array at Api.Types[0].Members (line 1, column 32)"},
  {"{\"Api\": {\"Types\": [{\"MEMBERS\": 1}]}}", "cannot use number as array at Api.Types[0].Members (line 1, column 32)"},
  {"{\"Api\": {\"Types\": [{\"Member\": 1}]}}", ""},
  {"{\"Api\": {\"Types\": [{\"Membersx\": 1}]}}", ""},
  {"{\"Api\": {\"Types\": [{\"member\xC5" "\xBF" "\": 1}]}}", "cannot use number as array at Api.Types[0].Members (line 1, column 33)"},
  {"{\"Api\": {\"Types\": [{\"MEMBER\xC5" "\xBF" "\": 1}]}}", "cannot use number as array at Api.Types[0].Members (line 1, column 33)"},
  // typemember
  {"{\"Api\": {\"Types\": [{\"Members\": [{\"Name\": 1}]}]}}", "cannot use number as string at Api.Types[0].Members[0].Name (line 1, column 42)"},
  {"{\"Api\": {\"Types\": [{\"Members\": [{\"nAME\": 1}]}]}}", "cannot use number as string at Api.Types[0].Members[0].Name (line 1, column 42)"},
  {"{\"Api\": {\"Types\": [{\"Members\": [{\"Tag\": 1}]}]}}", "cannot use number as string at Api.Types[0].Members[0].Tag (line 1, column 41)"},
  {"{\"Api\": {\"Types\": [{\"Members\": [{\"tag\": 1}]}]}}", "cannot use number as string at Api.Types[0].Members[0].Tag (line 1, column 41)"},
  {"{\"Api\": {\"Types\": [{\"Members\": [{\"TAg\": 1}]}]}}", "cannot use number as string at Api.Types[0].Members[0].Tag (line 1, column 41)"},
  {"{\"Api\": {\"Types\": [{\"Members\": [{\"Tagg\": 1}]}]}}", ""},
  // service
  {"{\"Api\": {\"Service\": {\"Name\": 1}}}", "cannot use number as string at Api.Service.Name (line 1, column 30)"},
  {"{\"Api\": {\"Service\": {\"NAME\": 1}}}", "cannot use number as string at Api.Service.Name (line 1, column 30)"},
  {"{\"Api\": {\"Service\": {\"Groups\": 1}}}", "cannot use number as array at Api.Service.Groups (line 1, column 32)"},
  {"{\"Api\": {\"Service\": {\"group\xC5" "\xBF" "\": 1}}}", "cannot use number as array at Api.Service.Groups (line 1, column 33)"},
  {"{\"Api\": {\"Service\": {\"GROUP\xC5" "\xBF" "\": 1}}}", "cannot use number as array at Api.Service.Groups (line 1, column 33)"},
  {"{\"Api\": {\"Service\": {\"GROUPS\": 1}}}", "cannot use number as array at Api.Service.Groups (line 1, column 32)"},
  {"{\"Api\": {\"Service\": {\"Group\": 1}}}", ""},
  // group
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": 1}]}}}", "cannot use number as array at Api.Service.Groups[0].Routes (line 1, column 44)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"ROUTE\xC5" "\xBF" "\": 1}]}}}", "cannot use number as array at Api.Service.Groups[0].Routes (line 1, column 45)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"route\": 1}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"routes\": 1}]}}}", "cannot use number as array at Api.Service.Groups[0].Routes (line 1, column 44)"},
  // atdoc
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"AtDoc\": {\"Text\": 1}}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].AtDoc.Text (line 1, column 64)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"AtDoc\": {\"TEXT\": 1}}]}]}}}", "cannot use number as string at Api.Service.Groups[0].Routes[0].AtDoc.Text (line 1, column 64)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"AtDoc\": {\"Properties\": 1}}]}]}}}", "cannot use number as object at Api.Service.Groups[0].Routes[0].AtDoc.Properties (line 1, column 70)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"AtDoc\": {\"PROPERTIE\xC5" "\xBF" "\": 1}}]}]}}}", "cannot use number as object at Api.Service.Groups[0].Routes[0].AtDoc.Properties (line 1, column 71)"},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"AtDoc\": {\"Propertie\": 1}}]}]}}}", ""},
  {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"AtDoc\": {\"Tex\": 1}}]}]}}}", ""},
  };
  // Equality on the full text, so a row also fails when the right kind of fault is reported at the
  // wrong path or column.
  for (const Case& c : cases) EXPECT_EQ(decodeError(c.doc), c.want) << c.doc;
}

// A repeated key is decoded on top of what the earlier one left, so the result is a merge and not
// a replacement. What null does depends on the field: strings and AtDoc stay as they are, a list
// becomes empty, and an optional record or the property map becomes none.
TEST(Input, RepeatedKeysApplyInOrder) {
  // The second Api object repeats parts of the first: its Groups list has one route where the
  // earlier had two, and that route gives some fields and leaves out others. Each check below
  // tells a value carried over from one overwritten.
  PluginInput input = decodeOk(R"({
    "Dir": "first", "Dir": null, "Style": "a", "Style": "b",
    "Api": {"Service": {"Name": "n", "Groups": [{"Routes": [
      {"Method": "get", "Path": "/one", "AtDoc": {"Properties": {"perm": "p1", "summary": "s"}, "Text": "t"},
       "RequestType": {"RawName": "R", "Members": [{"Name": "a", "Tag": "perm:\"pa\""}, {"Name": "b", "Tag": "perm:\"pb\""}]},
       "ResponseType": {"RawName": "Resp"}},
      {"Method": "post"}]}]}},
    "Api": {"Service": {"Groups": [{"Routes": [
      {"Path": "/two", "AtDoc": null, "AtDoc": {"Properties": {"perm": "p2", "extra": "e"}},
       "RequestType": {"Members": [{"Tag": "json:\"ja\" perm:\"\""}, {"Tag": "json:\"jb\" perm:\"pb2\""}]},
       "ResponseType": null}]}]}}})");
  EXPECT_EQ(input.Dir, "first");  // null leaves a string as it stands
  EXPECT_EQ(input.Style, "b");
  // The second Service has no Name, so the first one's name stays.
  EXPECT_EQ(input.Api->Service.Name, "n");
  // Element 1, the post route, is gone because the later list ends after one element; the values
  // of element 0 survive because decoding reuses the slot.
  ASSERT_EQ(input.Api->Service.Groups[0].Routes.size(), 1u);  // the later list's length
  const Route& route = firstRoute(input);
  EXPECT_EQ(route.Method, "get");  // element 0 decoded into the earlier element 0
  EXPECT_EQ(route.Path, "/two");
  EXPECT_EQ(route.AtDoc.Text, "t");  // null left AtDoc unchanged
  EXPECT_EQ(route.AtDoc.Properties->get("perm"), "p2");  // the map grew, the key was replaced
  EXPECT_EQ(route.AtDoc.Properties->get("summary"), "s");
  EXPECT_EQ(route.AtDoc.Properties->get("extra"), "");  // checked and dropped
  ASSERT_TRUE(route.RequestType);
  // The second RequestType gives only Members, so the name comes from the first; the member names
  // below survive in the same way, while their tags are new.
  EXPECT_EQ(route.RequestType->RawName, "R");
  ASSERT_EQ(route.RequestType->Members.size(), 2u);
  EXPECT_EQ(route.RequestType->Members[0].Name, "a");
  // The later tag has an empty perm, and that empty value has to win over the earlier "pa".
  EXPECT_EQ(route.RequestType->Members[0].PermValue(), "");  // a later tag replaces the values
  EXPECT_EQ(route.RequestType->Members[1].Name, "b");
  EXPECT_EQ(route.RequestType->Members[1].PermValue(), "pb2");
  EXPECT_EQ(route.RequestType->Members[1].JsonValue(), "jb");
  EXPECT_FALSE(route.ResponseType);  // null sets an optional record to none

  // Groups is repeated as null after a list with a route in it, which must leave no group behind.
  PluginInput reset = decodeOk(R"({"Api": {"Service": {"Groups": [{"Routes": [
      {"AtDoc": {"Properties": {"perm": "p"}}}]}], "Groups": null}}})");
  EXPECT_TRUE(reset.Api->Service.Groups.empty());
  // The null between the two Api objects drops the first one, so the last starts fresh. Without
  // that null, the groups of the first would have been kept, as in the large document above.
  PluginInput fresh = decodeOk(R"({"Api": {"Service": {"Groups": [{"Routes": [
      {"AtDoc": {"Properties": {"perm": "p"}}}]}]}}, "Api": null, "Api": {}})");
  ASSERT_TRUE(fresh.Api);
  EXPECT_TRUE(fresh.Api->Service.Groups.empty());
  PluginInput noMap = decodeOk(R"({"Api": {"Service": {"Groups": [{"Routes": [
      {"AtDoc": {"Properties": {"perm": "p"}, "Properties": null}}]}]}}})");
  // Here null clears the map, although null on the AtDoc around it would have changed nothing.
  EXPECT_FALSE(firstRoute(noMap).AtDoc.Properties);
}

// Guards the bookkeeping of lists that are still open while lists inside them grow: a mix-up would
// show as elements in the wrong parent or with the wrong count.
TEST(Input, NestedListsKeepTheirElements) {
  // Lists inside lists, each of its own length, and a repeated list that
  // grows past the earlier one (its new elements fresh, the rest decoded
  // into the earlier ones).
  PluginInput input = decodeOk(R"({"Api": {"Service": {"Groups": [
      {"Routes": [{"Path": "/a", "RequestType": {"Members": [{"Name": "a1"}, {"Name": "a2"}, {"Name": "a3"}]}},
                  {"Path": "/b", "ResponseType": {"Members": [{"Name": "b1"}],
                                                  "Members": [{"Tag": "perm:\"pb\""}, {"Name": "b2"}]}}]},
      {"Routes": []},
      {"Routes": [{"Path": "/c", "RequestType": {"Members": [{"Name": "c1"}]}}]}]}}})");
  ASSERT_TRUE(input.Api);
  const auto& groups = input.Api->Service.Groups;
  // The three groups have two, no and one route, so an empty list stands between two filled ones
  // and must take nothing from either.
  ASSERT_EQ(groups.size(), 3u);
  ASSERT_EQ(groups[0].Routes.size(), 2u);
  EXPECT_TRUE(groups[1].Routes.empty());
  ASSERT_EQ(groups[2].Routes.size(), 1u);
  const Route& a = groups[0].Routes[0];
  EXPECT_EQ(a.Path, "/a");
  ASSERT_TRUE(a.RequestType);
  ASSERT_EQ(a.RequestType->Members.size(), 3u);
  EXPECT_EQ(a.RequestType->Members[2].Name, "a3");
  const Route& b = groups[0].Routes[1];
  EXPECT_EQ(b.Path, "/b");
  // The route before this one has a RequestType with three members; a new element must start blank
  // and not inherit them.
  EXPECT_FALSE(b.RequestType);
  ASSERT_TRUE(b.ResponseType);
  // Members is given twice for this record, first with one element and then with two. Element 0
  // keeps the name "b1" and gains the tag's "pb", and element 1 is new with the name "b2".
  ASSERT_EQ(b.ResponseType->Members.size(), 2u);
  EXPECT_EQ(b.ResponseType->Members[0].Name, "b1");
  EXPECT_EQ(b.ResponseType->Members[0].PermValue(), "pb");
  EXPECT_EQ(b.ResponseType->Members[1].Name, "b2");
  const Route& c = groups[2].Routes[0];
  EXPECT_EQ(c.Path, "/c");
  ASSERT_EQ(c.RequestType->Members.size(), 1u);
  EXPECT_EQ(c.RequestType->Members[0].Name, "c1");
}

// Keeping two keys bounds the map whatever the document holds, but only works if repeated keys
// replace their entry instead of adding another one.
TEST(Input, PropertiesKeepOnlyPermAndSummary) {
  // The last of each, whatever else the map holds; every other entry is
  // checked (a wrong kind still fails, naming its key) and not kept.
  PluginInput input = decodeOk(R"({"Api": {"Service": {"Groups": [{"Routes": [{"AtDoc": {"Properties": {
      "perm": "p1", "a": "x", "summary": "s1", "b": null, "perm": "p2", "summary": null, "perm": "p3",
      "Summary": "folded", "c": "y"}}}]}]}}})");
  const PropertyMap& map = *firstRoute(input).AtDoc.Properties;
  EXPECT_EQ(map.get("perm"), "p3");
  // For summary the last entry is null, which must yield the empty string and not leave the
  // earlier "s1" standing.
  EXPECT_EQ(map.get("summary"), "");
  // Eight entries use other keys or repeat a kept one, yet two remain. Their order is that of
  // first appearance: perm came before summary, and the later values of perm did not move it.
  ASSERT_EQ(map.entries().size(), 2u);
  EXPECT_EQ(map.entries()[0].first, "perm");
  EXPECT_EQ(map.entries()[1].first, "summary");

  // The faulty key is one that would be dropped, and it contains a quotation mark. The message
  // must still name it, quoted and escaped, so that the end of the path can be told from the key.
  EXPECT_NE(decodeError(R"({"Api": {"Service": {"Groups": [{"Routes": [{"AtDoc": {"Properties": {"perm": "p", "x\"y": {}}}}]}]}}})")
                .find(R"(cannot use object as string at Api.Service.Groups[0].Routes[0].AtDoc.Properties["x\"y"])"),
            std::string::npos);
}

// Several escaped strings follow one another and are compared only once the whole document is
// decoded. A value still pointing into a buffer that a later string reused would show that later
// string's text.
TEST(Input, EscapedStringsOutliveTheirScratch) {
  PluginInput input = decodeOk(R"({"Api": {"Service": {"Groups": [{"Routes": [
      {"Method": "g\u0065t", "Path": "/\u4e2d", "AtDoc": {"Properties": {"p\u0065rm": "a\tb", "summary": "\u00e9"}}}]}]}}})");
  const Route& route = firstRoute(input);
  EXPECT_EQ(route.Method, "get");
  EXPECT_EQ(route.Path, "/中");
  // The key itself is written with an escape, and it must be decoded before it is compared with
  // "perm". In the raw literal the \t is a JSON escape, so the value holds a real tab.
  EXPECT_EQ(route.AtDoc.Properties->get("perm"), "a\tb");
  EXPECT_EQ(route.AtDoc.Properties->get("summary"), "\xC3\xA9");
}

// A member keeps of its tag the perm and json values, found in the decoded
// text: escapes are decoded and bad UTF-8 replaced before the search.
TEST(Input, MembersKeepTheValuesOfTheirTags) {
  // The strings are owned, unlike the views in the other tables, because some rows are joined at
  // run time and more rows are added in the loop further down.
  struct Case {
    std::string tag;  // JSON text of the Tag value
    // The value runs from the quote after perm: to the next quote in the decoded text, so
    // perm:"a"b" gives "a". Each bad byte or lone surrogate in it appears as U+FFFD, the bytes EF
    // BF BD.
    std::string perm;
    // Options after a comma are cut off, and a name of "-" reads as empty. It is also empty when
    // the tag has no perm value, so a row can expect nothing here although its tag does name a
    // json key.
    std::string json;
  } cases[] = {
      {R"("`json:\"phone\" perm:\"api:user:phone\"`")", "api:user:phone", "phone"},
      {R"("\u0060json:\"a,omitempty\" perm:\"api:\u0061\"\u0060")", "api:a", "a"},
      {R"("perm:\"a\"b\" json:\"-\"")", "a", ""},
      {"\"json:\\\"a\xFF\\\" perm:\\\"p\xC3\\\"\"", "p\xEF\xBF\xBD", "a\xEF\xBF\xBD"},
      {R"("json:\"\ud800\" perm:\"p\udc00q\"")", "p\xEF\xBF\xBDq", "\xEF\xBF\xBD"},
      // The plain text search of collection: the first key:" anywhere.
      {R"("perm :\"no\" xperm:\"x\" perm:\"yes\" json:\"j\" json:\"k\"")", "x", "j"},
      {R"("validate:\"required\"")", "", ""},
      // Tags whose perm:" shows only once decoded, and one where it never does.
      {R"("perm:\u0022x\u0022 json:\"j\"")", "x", "j"},
      {R"("p\u0065rm:\"z\"")", "z", ""},
      {R"("perm:\\\"q\" json:\"j\"")", "", ""},
      {R"("json:\"name\"")", "", ""},  // read only beside a perm value
      // Values with a backslash in them, or before their closing quote.
      {R"("perm:\"a\\b\" json:\"j\\\\k\"")", "a\\b", "j\\\\k"},
      {R"("perm:\"a\\\" json:\"j\"")", "a\\", "j"},
      {R"("json:\"\\\" perm:\"p\"")", "p", "\\"},
      {"\"perm:\\\"\xC3\xA9x\\\" json:\\\"\xC3\xA9\\\"\"", "\xC3\xA9x", "\xC3\xA9"},
      {R"("")", "", ""},
      // Long enough that the decoded tag is handed over whole rather than copied.
      {"\"json:\\\"long\\\" " + std::string(70000, 'x') + "\\n perm:\\\"api:long\\\"\"", "api:long", "long"},
      {"\"perm:\\\"" + std::string(70000, 'p') + "\\\"\"", std::string(70000, 'p'), ""},
  };
  // Copied to a vector so that the generated rows can join the written ones and run through the
  // same checks.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // perm:\" at every place in a block, and so across blocks.
  for (size_t lead = 0; lead < 64; ++lead) {
    // The tag starts at the same offset in each document built below, so 64 successive lengths of
    // leading spaces put the search text at each position within a 64-byte block, including those
    // where it is split between two.
    std::string open(1, '"');
    open.append(lead, ' ');
    all.push_back({open + R"(perm:\"x\" json:\"j\"")", "x", "j"});
    // The tag has an escaped tab between the colon and the quote, so perm: is never directly
    // followed by a quote once decoded. The search must find nothing, and then the json value
    // stays empty as well.
    all.push_back({open + R"(perm:\t\"x\"")", "", ""});
  }
  // The neighbours have their json and perm values in opposite orders, and both are checked after
  // the middle tag has been handled, so an overwrite in either direction is noticed.
  for (const Case& c : all) {
    // Each tag between two others, so that giving back its room is seen to keep theirs.
    PluginInput input = decodeOk(R"({"Api": {"Service": {"Groups": [{"Routes": [{"RequestType": {"Members": [
        {"Name": "before", "Tag": "perm:\"b\" json:\"bj\""}, {"Name": "M", "Tag": )" + c.tag + R"(},
        {"Name": "after", "Tag": "json:\"aj\" perm:\"a\""}]}}]}]}}})");
    ASSERT_TRUE(input.Api);
    const ModelList<Member>& members = firstRoute(input).RequestType->Members;
    // The members are indexed below without further checks, so a wrong count has to stop the test
    // here.
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].PermValue(), "b");
    EXPECT_EQ(members[0].JsonValue(), "bj");
    EXPECT_EQ(members[1].Name, "M");
    // Compared inside EXPECT_TRUE and printed through substr, because EXPECT_EQ would write out
    // both values in full on failure, and some of them are 70,000 bytes long.
    EXPECT_TRUE(members[1].PermValue() == c.perm) << c.tag.substr(0, 80) << "\n  perm: " << members[1].PermValue().substr(0, 80);
    EXPECT_TRUE(members[1].JsonValue() == c.json) << c.tag.substr(0, 80) << "\n  json: " << members[1].JsonValue().substr(0, 80);
    EXPECT_EQ(members[2].Name, "after");
    EXPECT_EQ(members[2].PermValue(), "a");
    EXPECT_EQ(members[2].JsonValue(), "aj");
  }
  // A repeated key replaces both values; null leaves them as they stand.
  PluginInput again = decodeOk(R"({"Api": {"Service": {"Groups": [{"Routes": [{"RequestType": {"Members": [
      {"Tag": "json:\"j\" perm:\"p\"", "Tag": null},
      {"Tag": "json:\"j\" perm:\"p\"", "TAG": "perm:\"q\""}]}}]}]}}})");
  const ModelList<Member>& members = firstRoute(again).RequestType->Members;
  // The second tag of member 0 is null, so the values of the first remain.
  EXPECT_EQ(members[0].PermValue(), "p");
  EXPECT_EQ(members[0].JsonValue(), "j");
  EXPECT_EQ(members[1].PermValue(), "q");
  // The second tag of member 1 has a perm but no json value. The tag is replaced as a whole, so
  // the earlier "j" must not survive beside the new "q".
  EXPECT_EQ(members[1].JsonValue(), "");
}

// Many of these documents have no Api and yet must not fail for that. A wrong kind is reported
// where it is met, and so is a syntax fault, even one after the top-level value; the missing
// description is judged only when nothing else is wrong.
TEST(Input, WrongKindsFail) {
  struct Case {
    std::string_view doc;
    // Rows that give a place pin it as well: in the two-line document the 1 is the tenth byte of
    // its second line, since the column starts again after a line feed.
    std::string_view want;  // a part of the message
  } cases[] = {
      {"[]", "cannot use array as the top-level value"},
      {"\"x\"", "cannot use string as the top-level value"},
      {"1", "cannot use number as the top-level value"},
      {"{\n\"style\": 1}", "cannot use number as string at Style (line 2, column 10)"},
      {R"({"Dir": true})", "cannot use boolean as string at Dir"},
      {R"({"Dir": {}})", "cannot use object as string at Dir"},
      {R"({"Api": []})", "cannot use array as object at Api"},
      {R"({"Api": {"Types": {}}})", "cannot use object as array at Api.Types"},
      {R"({"Api": {"Types": [{"Members": [{"Name": 1}]}]}})", "cannot use number as string at Api.Types[0].Members[0].Name"},
      {R"({"Api": {"Types": [1]}})", "cannot use number as object at Api.Types[0]"},
      {R"({"Api": {"Types": [{}, {"Members": [{}, {"Tag": 1}]}]}})", "cannot use number as string at Api.Types[1].Members[1].Tag"},
      {R"({"Api": {"Service": []}})", "cannot use array as object at Api.Service"},
      {R"({"Api": {"Service": {"Groups": {}}}})", "cannot use object as array at Api.Service.Groups"},
      {R"({"Api": {"Service": {"Groups": [{"Routes": ["r"]}]}}})", "cannot use string as object at Api.Service.Groups[0].Routes[0]"},
      {R"({"Api": {"Service": {"Groups": [{"Routes": [{"AtDoc": {"Properties": []}}]}]}}})",
       "cannot use array as object at Api.Service.Groups[0].Routes[0].AtDoc.Properties"},
      {R"({"Api": {"Service": {"Groups": [{"Routes": [{"AtDoc": {"Properties": {"perm": 1}}}]}]}}})",
       "cannot use number as string at Api.Service.Groups[0].Routes[0].AtDoc.Properties[\"perm\"]"},
      {R"({"Api": {"Service": {"Groups": [{"Routes": [{"AtDoc": []}]}]}}})", "cannot use array as object at Api.Service.Groups[0].Routes[0].AtDoc"},
      {R"({"Api": {"Service": {"Groups": [{"Routes": [{"RequestType": "T"}]}]}}})",
       "cannot use string as object at Api.Service.Groups[0].Routes[0].RequestType"},
      {R"({"Api": {"Service": {"Groups": [{"Routes": [{"ResponseType": {"Members": [{"Tag": ["x"]}]}}]}]}}})",
       "cannot use array as string at Api.Service.Groups[0].Routes[0].ResponseType.Members[0].Tag"},
      {R"({"Dir": "x", "x": [1 2]})", "invalid character '2' after array element"},
      {R"({"Dir": "x"} {})", "after top-level value"},
      {R"({"Dir": )", "unexpected end of input"},
      {R"({"Dir": x})", "invalid character 'x' looking for beginning of value"},
      {"", "unexpected end of input"},
  };
  for (const Case& c : cases) {
    std::string err = decodeError(c.doc);
    // Searching for a part lets a row leave out the line and column where another table already
    // covers them. The full message is printed on failure because the expected part alone would
    // not show what differed.
    EXPECT_NE(err.find(c.want), std::string::npos) << c.doc << "\n  got: " << err;
  }
}

// Types is only checked and a tag only searched, yet a fault in either reads
// in full, with its line and column, as it did when both were bound whole:
// wrong kinds at every level, folded and escaped keys, syntax faults inside,
// nulls and repeated keys that pass. An empty message: the document decodes.
TEST(Input, FaultsInTypesAndTagsKeepTheirMessageAndPlace) {
  // The rows cover both places where member tags occur, under Types and under a route's
  // RequestType, since the two must word their faults alike while only the path differs.
  struct Case {
    // One passing row has a Dir of 1 that looks like a fault but lies inside Api, not at the top,
    // so it is an unknown key and is skipped. The same row has lone surrogates in its strings,
    // which are no fault either.
    std::string_view doc;
    // Input that ends too early is placed one past its last byte: the 30 bytes up to the colon
    // after RawName give column 31. Indices follow the list being read, so after Members has been
    // repeated twice the fault in the third list is at Members[0].
    std::string_view want;
  } cases[] = {
      {"{\"Api\": {\"Types\": \"x\"}}",
       "cannot use string as array at Api.Types (line 1, column 19)"},
      {"{\"Api\": {\"Types\": [{}, []]}}",
       "cannot use array as object at Api.Types[1] (line 1, column 24)"},
      {"{\"Api\": {\"Types\": [null, {\"RawName\": null}]}}",
       ""},
      {"{\"Api\": {\"Types\": [{\"RawName\": {}}]}}",
       "cannot use object as string at Api.Types[0].RawName (line 1, column 32)"},
      {"{\"Api\": {\"Types\": [{\"Members\": \"m\"}]}}",
       "cannot use string as array at Api.Types[0].Members (line 1, column 32)"},
      {"{\"Api\": {\"Types\": [{\"Members\": [\"m\"]}]}}",
       "cannot use string as object at Api.Types[0].Members[0] (line 1, column 33)"},
      {"{\"Api\": {\"Types\": [{\"Members\": [null, {}]}]}}",
       ""},
      {"{\"Api\": {\"Types\": [{\"Members\": [{\"Name\": false}]}]}}",
       "cannot use boolean as string at Api.Types[0].Members[0].Name (line 1, column 42)"},
      {"{\"Api\": {\"Types\": [{}, {}, {}, {\"Members\": [{\"Tag\": 1}]}]}}",
       "cannot use number as string at Api.Types[3].Members[0].Tag (line 1, column 53)"},
      {"{\"Api\": {\"Types\": [{\"Members\": [{}, {\"Tag\": {\"a\": 1}}]}]}}",
       "cannot use object as string at Api.Types[0].Members[1].Tag (line 1, column 45)"},
      {"{\"Api\": {\"tYPES\": [{\"rawname\": 1}]}}",
       "cannot use number as string at Api.Types[0].RawName (line 1, column 32)"},
      {"{\"Api\": {\"Types\": [{\"MEMBERS\": [{\"tag\": 2}]}]}}",
       "cannot use number as string at Api.Types[0].Members[0].Tag (line 1, column 41)"},
      {"{\"Api\": {\"Types\": [{\"Members\": [{\"ta\xC5" "\xBF" "\": 1, \"TAG\": 3}]}]}}",
       "cannot use number as string at Api.Types[0].Members[0].Tag (line 1, column 52)"},
      {"{\"Api\": {\"Types\": [{\"Mem\\u0062ers\": [{\"T\\u0061g\": 4}]}]}}",
       "cannot use number as string at Api.Types[0].Members[0].Tag (line 1, column 51)"},
      {"{\"Api\": {\"Types\": [{\"Docs\": [1, {\"x\": [true]}], \"Members\": [{\"Comment\": {}, \"Tag\": null, \"Name\": 7}]}]}}",
       "cannot use number as string at Api.Types[0].Members[0].Name (line 1, column 98)"},
      {"{\"Api\": {\"Types\": [{\"Members\": [{}, {}], \"Members\": null, \"Members\": [{\"Tag\": 5}]}]}}",
       "cannot use number as string at Api.Types[0].Members[0].Tag (line 1, column 79)"},
      {"{\"Api\": {\"Types\": [{\"Members\": [{\"Tag\": \"a\\q\"}]}]}}",
       "invalid escape 'q' in string (line 1, column 43)"},
      {"{\"Api\": {\"Types\": [{\"Members\": [{\"Tag\": \"abc}}",
       "unexpected end of input in string (line 1, column 47)"},
      {"{\"Api\": {\"Types\": [{\"Members\" [{}]}]}}",
       "invalid character '[' after object key (line 1, column 31)"},
      {"{\"Api\": {\"Types\": [{\"Members\": [{},]}]}}",
       "invalid character ']' looking for beginning of value (line 1, column 36)"},
      {"{\"Api\": {\"Types\": [{\"RawName\": \"a\",}]}}",
       "invalid character '}' looking for beginning of object key (line 1, column 36)"},
      {"{\"Api\": {\"Types\": [{\"Members\": [{\"Tag\": nul}]}]}}",
       "invalid character '}' in literal null (line 1, column 44)"},
      {"{\"Api\": {\"Types\": [{\"RawName\": \"a\tb\"}]}}",
       "invalid control character U+0009 in string (line 1, column 34)"},
      {"{\"Api\": {\"Types\": [{\"RawName\": \"\\ud800\", \"Members\": [{\"Tag\": \"\\udc00x\"}]}], \"Dir\": 1}}",
       ""},
      {"{\"Api\": {\"Types\": [{\"Mem\xFF" "bers\": [{\"Tag\": 1}]}]}}",
       ""},
      {"{\"Api\": {\"Types\": [{1: 2}]}}",
       "invalid character '1' looking for beginning of object key (line 1, column 21)"},
      {"{\n \"Api\": {\n  \"Types\": [\n   {\n    \"Members\": [\n     {\"Name\": \"x\",\n      \"Tag\":\n        42}]}]}}",
       "cannot use number as string at Api.Types[0].Members[0].Tag (line 8, column 9)"},
      {"{\"Api\": {\"Types\": [{\"Members\": [{\"Tag\": \"a\"",
       "unexpected end of input (line 1, column 44)"},
      {"{\"Api\": {\"Types\": [{\"Members\": [{\"Tag\"",
       "unexpected end of input (line 1, column 39)"},
      {"{\"Api\": {\"Types\": [{\"RawName\":",
       "unexpected end of input (line 1, column 31)"},
      {"{\"Api\": {\"Types\" :\t[ {\r\n\"Members\"  : [ { \"Tag\" : \"x\" , \"Name\" :\n null } ] , \"RawName\" : \"r\" } ] , \"Service\" : { \"Name\" : 5 } } }",
       "cannot use number as string at Api.Service.Name (line 3, column 58)"},
      {"{\"Api\": {\"Types\": [{\"Members\": [{\"Tag\": \"x\"}]}, {}]}, \"Dir\": 3}",
       "cannot use number as string at Dir (line 1, column 62)"},
      {"{\"Api\": {\"Types\": [{\"\": 1, \"Members\": [{\"\": [], \"Tag\": 1}]}]}}",
       "cannot use number as string at Api.Types[0].Members[0].Tag (line 1, column 56)"},
      {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"members\": [{\"TAG\": {}}]}}]}]}}}",
       "cannot use object as string at Api.Service.Groups[0].Routes[0].RequestType.Members[0].Tag (line 1, column 82)"},
      {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"Tag\": \"`perm:\\\"a\\x\\\"`\"}]}}]}]}}}",
       "invalid escape 'x' in string (line 1, column 92)"},
      {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"Tag\": \"`perm:]}]}}}",
       "unexpected end of input in string (line 1, column 95)"},
      {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"Tag\": \"a\nb\"}]}}]}]}}}",
       "invalid control character U+000A in string (line 1, column 84)"},
      {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{}, [], {}]}}]}]}}}",
       "cannot use array as object at Api.Service.Groups[0].Routes[0].RequestType.Members[1] (line 1, column 78)"},
      {"{\"Api\": {\"Service\": {\"Groups\": [{\"Routes\": [{\"RequestType\": {\"Members\": [{\"Tag\": \"a\", \"Tag\": null, \"Tag\": 3}]}}]}]}}}",
       "cannot use number as string at Api.Service.Groups[0].Routes[0].RequestType.Members[0].Tag (line 1, column 107)"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeError(c.doc), c.want) << c.doc;
}

// The limit is 10,000 open values. Skipped values count towards it although nothing of them is
// kept, so that a hostile or broken document cannot nest without end where no field looks.
TEST(Input, LargeSkippedValuesStayFlat) {
  // Deep nesting inside a skipped member counts the enclosing object too.
  std::string deep = "{\"Api\": {}, \"x\": " + std::string(9999, '[') + std::string(9999, ']') + "}";
  // 9,999 arrays and the object around them make 10,000 levels, which is just allowed.
  EXPECT_EQ(decodeError(deep), "");
  std::string tooDeep = "{\"x\": " + std::string(10000, '[') + std::string(10000, ']') + "}";
  // 10,000 arrays and the object make 10,001. The document has no Api, so this also shows that
  // decoding stops at the nesting and never gets as far as judging the description.
  EXPECT_NE(decodeError(tooDeep).find("nesting deeper"), std::string::npos);
}

// Every field of the model, for comparing two decodings.
std::string describe(const PluginInput& input) {
  // The text is for comparison only. Labels stand before the values so that a string stored in the
  // wrong field changes the result even when the set of strings is the same.
  std::string out;
  // Writes one item, so that a Dir of "out" becomes "Dir=out;".
  auto put = [&out](std::string_view label, std::string_view value) {
    out.append(label).append("=").append(value).append(";");
  };
  auto putType = [&](std::string_view label, const TypeDef* type) {
    // An absent record is written as such rather than left out, so losing a record cannot look the
    // same as having one with an empty name.
    if (!type) return put(label, "none");
    put(label, type->RawName);
    for (const Member& m : type->Members) {
      put("Name", m.Name);
      put("PermValue", m.PermValue());
      put("JsonValue", m.JsonValue());
    }
  };
  put("ApiFilePath", input.ApiFilePath);
  put("Style", input.Style);
  put("Dir", input.Dir);
  // Needed before the lines below, which follow the pointer.
  if (!input.Api) return out + "Api=none";
  put("Service", input.Api->Service.Name);
  for (const Group& group : input.Api->Service.Groups) {
    // An empty item marks where a group begins. Without it, two routes in one group and the same
    // routes in two groups would give the same text.
    put("Group", "");
    for (const Route& route : group.Routes) {
      put("Method", route.Method);
      put("Path", route.Path);
      put("Handler", route.Handler);
      putType("RequestType", route.RequestType);
      putType("ResponseType", route.ResponseType);
      put("Text", route.AtDoc.Text);
      if (route.AtDoc.Properties) {
        // The entries are written in the order in which the map holds them, so two decodings must
        // agree on the order and not just on the contents.
        for (const auto& [key, value] : route.AtDoc.Properties->entries()) put(key, value);
      }
    }
  }
  return out;
}

// Errors are compared through their full text, line and column included, so ways of reading that
// fail must fail at the same place to count as equal.
std::string describe(const std::variant<PluginInput, Error>& decoded) {
  if (auto* err = std::get_if<Error>(&decoded)) return "error: " + errorText(*err);
  return describe(std::get<PluginInput>(decoded));
}

// Decodes doc from a file through a window of the given size.
std::string describeStreamed(std::string_view doc, size_t window) {
  FILE* file = std::tmpfile();
  std::fwrite(doc.data(), 1, doc.size(), file);
  // The reader works on the descriptor and does not see what still sits in the stream's buffer, so
  // the buffer has to be written out first.
  std::fflush(file);
  // Writing leaves the descriptor's offset at the end of the file; without going back, the first
  // read would find no input.
  lseek(fileno(file), 0, SEEK_SET);
  // The model is turned into text before the file is closed, so nothing of the decoding is needed
  // afterwards.
  std::string out = describe(readInputFrom(fileno(file), window));
  std::fclose(file);
  return out;
}

// The decoding of the document in memory is the reference, and the other ways are compared with it
// rather than with written-out results. The test thus shows that the ways agree, while the other
// tests show that the reference is right.
TEST(Input, StreamingThroughAnyWindowOrReadingInPlaceDecodesTheSame) {
  // Valid, faulty and cut-off documents are mixed, since errors must agree too. For the rows built
  // around a block, the lengths come from the spaces in front: 52 spaces and the 11 bytes of the
  // cut-off text make 63, and one or two more spaces make 64 and 65.
  const std::string docs[] = {
      "{\"Dir\": \"d\",\n \"Api\": {\"Types\": [{\"RawName\": \"T\", \"Members\": [{\"Name\": 1.5e3}]}]}}",
      R"({"Api": {"Types": [{"Members": [{"Docs": [-12.5e+3, true, false, null, {"a": [[], {}]}]}]}],
          "Service": {"Name": "s\u00e9\ud83d\ude00", "Groups": [{"Routes": [
          {"Method": "g\"et", "Path": "/\u4e2d\u6587/路径", "Handler": "H\\",
           "RequestType": {"RawName": "R", "Members": [{"Name": "A", "Tag": "`json:\"a\" perm:\"p\"`"}]},
           "AtDoc": {"Properties": {"perm": "api:x", "summary": "查看\ud800x"}, "Text": "t"}},
          {"Method": "post", "AtDoc": {"Properties": {"k\u0065y": null}}}]}]}}, "Dir": "out"})",
      "{\"Dir\": \"a\xFF\xE4\xB8\xAD\xE4\xB8\", \"Api\": {}}",
      "{\"Dir\": \"" + std::string(300, 'x') + "\\n" + std::string(300, 'y') + "\", \"Api\": {}}",
      "{\"x\": \"" + std::string(500, 'z') + "\", \"Dir\": \"" + std::string(200, 'w') + "\", \"Api\": {}}",
      [] {
        // Built from seven-byte rounds of a three-byte and a four-byte character, so that the
        // edges of small windows fall inside characters at changing places.
        std::string cjk;
        // Round 75 holds only the first two bytes of a three-byte character. The string is
        // therefore 149 times 7 plus 2, or 1,045 bytes, with one broken sequence in its middle
        // that has to be replaced the same way however the input is cut.
        for (int i = 0; i < 150; ++i) cjk += i == 75 ? "\xE4\xB8" : "\xE4\xB8\xAD\xF0\x9F\x98\x80";
        // The same text is used once as a field that is kept and once under an unknown key, so
        // that both the decoding of a string and the skipping of one cross the window's edges.
        return "{\"Dir\": \"" + cjk + "\", \"x\": \"" + cjk + "\", \"y\": [-1234567890123456789.5e-12], \"Api\": {}}";
      }(),
      "{\n\"Dir\": \"unterminated",
      "{\"Dir\": \"bad \\q escape\"}",
      "{\"Dir\": 12345678901234567890}",
      "{\"x\": [1, 2,\n 3 4]}",
      "{\"Dir\": \"\\ud83d\\ude0",
      "{\"Dir\": \"x\", \"Api\": {}}   \n  ",
      "{\"Dir\"   \n\t  :\"x\", \"Api\" :{\"Service\"\r\n:{}}}",
      "{\"Dir\": \"x\"} tru",
      "nul",
      "  null  ",
      "",
      // Ending just before a block's last byte, at it (64 bytes) and just
      // past it: cut off in a string, after a backslash, in a number, and
      // whole.
      std::string(52, ' ') + "{\"Dir\": \"ab",
      std::string(53, ' ') + "{\"Dir\": \"ab",
      std::string(54, ' ') + "{\"Dir\": \"ab",
      std::string(55, ' ') + "{\"Dir\":\"\\",
      std::string(51, ' ') + "{\"Dir\":   -1.",
      std::string(53, ' ') + "{\"Api\": {}}",
  };
  for (std::string_view doc : docs) {
    // Computed once for each document, outside the loop over windows.
    std::string whole = describe(decodeInput(doc));
    // The document is copied into an owned string for PaddedJson, so this way reads from that
    // object's own buffer and leaves the table's text alone.
    EXPECT_EQ(describe(decodeInput(PaddedJson(std::string(doc)))), whole) << "read in place: " << doc;
    // The small sizes are shorter than most tokens, so strings, numbers and literals have to be
    // carried across refills. The largest is longer than the longest document here, at a little
    // over 2,100 bytes, and so needs no cut inside one.
    for (size_t window : {1, 2, 3, 5, 7, 16, 61, 4096}) {
      EXPECT_EQ(describeStreamed(doc, window), whole) << "window " << window << ": " << doc;
    }
  }
}

}  // namespace

namespace {

// A route whose kept keys follow a long number in a skipped member, after
// `lead` bytes of white space: the shape in which the walk once stepped
// past its index over the digits and read a slot never filled.
std::string routeAfterNumber(size_t lead, size_t digits) {
  // With no leading space, 90 bytes come before the digits. 421 digits then fill offsets 90 to
  // 510, and the comma after them is at 511, the last byte of the eighth 64-byte block. Perm comes
  // before the number, and Handler, Method and Path after it, so the result tells which side was
  // lost. "Z" and the key of 22 Qs name no field and are skipped.
  return std::string(lead, ' ') +
         R"({"Api":{"Service":{"Groups":[{"Routes":[{"AtDoc":{"Properties":{"perm":"api:b:read"}},"Z":)" +
         std::string(digits, '1') + R"(,"Handler":"H2","Method":"get","Path":"/b",")" + std::string(22, 'Q') +
         R"(":1}]}]}}})";
}

// The route's kept strings, or the decoding's error.
std::string routeKeys(const std::variant<PluginInput, Error>& decoded) {
  // An error is returned as text, so it differs from the expected keys and shows up in the failure
  // message instead of needing a check of its own.
  if (auto* err = std::get_if<Error>(&decoded)) return "error: " + errorText(*err);
  const PluginInput& input = std::get<PluginInput>(decoded);
  // The counts are checked before firstRoute is called, because a decoding that lost its groups or
  // routes is one of the outcomes the tests below have to report rather than trip over.
  if (!input.Api || input.Api->Service.Groups.size() != 1 || input.Api->Service.Groups[0].Routes.size() != 1) {
    return "not one route";
  }
  const Route& route = firstRoute(input);
  // The dash stands for a missing map, which keeps it apart from a map without perm, whose value
  // is the empty string.
  std::string perm = route.AtDoc.Properties ? std::string(route.AtDoc.Properties->get("perm")) : "-";
  // Copies the strings, so the result can be kept after the decoded model, often a temporary in
  // the calls below, is gone.
  return std::string(route.Method) + " " + std::string(route.Path) + " " + std::string(route.Handler) + " " + perm;
}

// What routeKeys gives for the routes built in these tests: method, path, handler and perm,
// separated by spaces. It has to change together with the text of those documents.
constexpr std::string_view kRouteKeys = "get /b H2 api:b:read";

// Decodes doc from a temporary file, as from standard input redirected.
std::variant<PluginInput, Error> readFromFile(const std::string& doc) {
  FILE* file = std::tmpfile();
  // Returned as an ordinary decoding error, so the comparison fails with the reason in its
  // message.
  if (!file) return Error{"tmpfile", errno, nullptr};
  std::fwrite(doc.data(), 1, doc.size(), file);
  std::fflush(file);
  // The descriptor's offset is at the end after the flush and is shared with the reader, so it has
  // to go back to the start.
  lseek(fileno(file), 0, SEEK_SET);
  auto decoded = readInputFrom(fileno(file), kJsonWindow);
  std::fclose(file);
  // The model is handed out after the file is closed, so its strings must not depend on the file
  // still being there.
  return decoded;
}

TEST(Input, KeysAfterALongNumberAreKept) {
  // 421 digits at offset 0: Handler, Method and Path were lost, with status 0.
  const std::string doc = routeAfterNumber(0, 421);
  // Each classifier is tried because the blocks are scanned by different code for each, and a
  // fault in how the scan's results are used may show with one of them only.
  for (const Classifier& kernel : allClassifiers()) {
    selectClassifier(kernel);
    // The four checks use EXPECT and not ASSERT: a failed ASSERT would return at once, leaving
    // this kernel selected for the tests that follow.
    EXPECT_EQ(routeKeys(decodeInput(doc)), kRouteKeys) << kernel.name << ", in memory";
    EXPECT_EQ(routeKeys(readFromFile(doc)), kRouteKeys) << kernel.name << ", from a file";
    // The second argument is the size of each write and the third the reader's window, so here the
    // document arrives in one piece and in the next check a byte at a time through a one-byte
    // window.
    EXPECT_EQ(routeKeys(readInputFromPipe(doc, doc.size(), kJsonWindow)), kRouteKeys) << kernel.name << ", from a pipe";
    EXPECT_EQ(routeKeys(readInputFromPipe(doc, 1, 1)), kRouteKeys) << kernel.name << ", a byte at a time";
  }
  // The selection outlives the test, so it is set back for the tests that run after this one.
  selectClassifier(bestClassifier());
}

TEST(Input, KeysAfterALongNumberAreKeptAtEveryLengthAndOffset) {
  // Number lengths around the index's batch of blocks, at every offset in
  // the first block; every one is a valid document with the same route.
  std::vector<std::string> wrong;
  // Each classifier decodes 64 times 151, or 9,664 documents. In them the comma after the number
  // lies between offsets 420 and 633, and for each amount of leading space the lengths span more
  // than two blocks, so the number ends at each position within a block.
  for (const Classifier& kernel : allClassifiers()) {
    selectClassifier(kernel);
    for (size_t lead = 0; lead < 64; ++lead) {
      for (size_t digits = 330; digits <= 480; ++digits) {
        std::string got = routeKeys(decodeInput(routeAfterNumber(lead, digits)));
        // Wrong documents are collected instead of reported one by one, since a single fault could
        // otherwise print thousands of failures. The kernel, lead and digits are enough to build
        // the document again.
        if (got != kRouteKeys) {
          wrong.push_back(std::string(kernel.name) + " lead " + std::to_string(lead) + " digits " +
                          std::to_string(digits) + ": " + got);
        }
      }
    }
  }
  selectClassifier(bestClassifier());
  std::string shown;
  // Shows ten at most; the message below still gives the full count.
  for (size_t i = 0; i < wrong.size() && i < 10; ++i) shown += "\n  " + wrong[i];
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " documents decode wrongly, among them:" << shown;
}

TEST(Input, KeysAfterAKeptStringPastWhatTheIndexKeepsAreKept) {
  // A kept string a little longer than the blocks the index keeps, with a
  // character above ASCII at its start, so that decoding it goes back past
  // them, then the route's other kept keys: the string ends in every byte of
  // the blocks around that length, from every offset in the first block.
  std::vector<std::string> wrong;
  // Unlike the tests above, this one does not change the classifier and runs with the one that is
  // selected at the time.
  for (size_t lead = 0; lead < 64; ++lead) {
    // The range depends on TokenIndex::kKept, the number of blocks the index keeps, so it moves
    // along if that is changed. It starts two blocks past that length and covers 192 lengths, or
    // three blocks, so the closing quote reaches each position in a block.
    for (size_t length = 64 * TokenIndex::kKept + 128; length < 64 * TokenIndex::kKept + 320; ++length) {
      // The three-byte character right after the opening quote is what makes the decoder return to
      // the start of a string whose end it has already found. A string of x alone would not put
      // that path to the test.
      std::string doc = std::string(lead, ' ') +
                        R"({"Api":{"Service":{"Groups":[{"Routes":[{"AtDoc":{"Properties":{"perm":"api:b:read"}},"Text":")" +
                        "\xE4\xB8\xAD" + std::string(length, 'x') + R"(","Handler":"H2","Method":"get","Path":"/b",")" +
                        std::string(22, 'Q') + R"(":1}]}]}}})";
      std::string got = routeKeys(decodeInput(doc));
      // The long Text itself is not compared; the keys after it show whether the walk went on from
      // the right place once the string was decoded.
      if (got != kRouteKeys) {
        wrong.push_back("lead " + std::to_string(lead) + " length " + std::to_string(length) + ": " + got);
      }
    }
  }
  std::string shown;
  for (size_t i = 0; i < wrong.size() && i < 10; ++i) shown += "\n  " + wrong[i];
  // With 64 offsets and 192 lengths there are 12,288 documents, so the outcome is again one check
  // with the count and a few examples.
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " documents decode wrongly, among them:" << shown;
}

}  // namespace
