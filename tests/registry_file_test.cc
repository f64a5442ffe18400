#include "registry_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using test_files::readFile;
using test_files::WorkDir;

// The length counted before the file is opened must be the length written:
// fewer bytes or more fail the run, and the file then ends where the new
// bytes do, behind the NUL that keeps Go from compiling it, with no byte of
// the longer earlier file after them and none past the counted length.
TEST(RegistryFile, ALengthOtherThanCountedFails) {
  const std::string earlier(100, 'x');
  struct Case {
    const char* name;
    size_t counted;
    std::string written;  // handed over in pieces of 3 bytes
    std::string left;     // the file afterwards
    std::string cause;
  } cases[] = {
      {"as counted", 10, "package p\n", "package p\n", ""},
      {"fewer", 10, "package p", std::string("\0ackage p", 9), "rendered 9 bytes where 10 were counted"},
      {"more", 10, "package p\n\n", std::string("\0ackage p", 9), "rendered 11 bytes where 10 were counted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir work("registry");
    fs::path path = work.path() / "perms.go";
    std::ofstream(path, std::ios::binary) << earlier;
    auto opened = openRegistryFile(path.string(), c.counted);
    ASSERT_TRUE(std::holds_alternative<RegistryFile>(opened)) << errorText(std::get<Error>(opened));
    RegistryFile& file = std::get<RegistryFile>(opened);
    for (size_t at = 0; at < c.written.size(); at += 3) writeRegistryFile(file, std::string_view(c.written).substr(at, 3));
    auto err = closeRegistryFile(file);
    if (c.cause.empty()) {
      EXPECT_FALSE(err) << errorText(*err);
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(errorText(*err), "生成文件失败: write " + path.string() + ": " + c.cause);
    }
    EXPECT_EQ(readFile(path), c.left);
  }
}

}  // namespace
