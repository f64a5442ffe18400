// End-to-end cases: each directory under cases/ is run through the real
// binary in a fresh working directory.
//
//   input.json     standard input (absent: see stdin)
//   stdin          optional: "closed" or "directory" instead of input.json
//   setup.sh       optional: run with sh in the working directory first
//   env            optional: NAME=VALUE lines, added to the environment (where
//                  no GRANTSMITH_ variable of the test's own is passed on)
//   stdout, stderr, status   what the run must print and exit with
//   expected/      the whole working directory afterwards, file by file
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_env.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

using test_files::readFile;

// Regular files below root by relative path; links are described, not followed.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink()) {
      files[rel] = "-> " + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      files[rel] = readFile(it->path());
    }
  }
  return files;
}

struct RunResult {
  std::string out, err;
  int status = -1;
};

RunResult run(const fs::path& caseDir, const fs::path& workDir) {
  RunResult result;
  fs::path outPath = workDir.parent_path() / (workDir.filename().string() + ".stdout");
  fs::path errPath = workDir.parent_path() / (workDir.filename().string() + ".stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string mode = fs::exists(caseDir / "stdin") ? readFile(caseDir / "stdin") : "";
  while (!mode.empty() && mode.back() == '\n') mode.pop_back();
  if (mode == "closed") {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else if (mode == "directory") {
    posix_spawn_file_actions_addopen(&actions, 0, caseDir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, (caseDir / "input.json").c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  std::string binary = GRANTSMITH_BINARY;
  char* argv[] = {binary.data(), nullptr};
  // The run's settings are the case's alone.
  std::vector<std::string> settings;
  if (fs::exists(caseDir / "env")) {
    std::istringstream lines(readFile(caseDir / "env"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) settings.push_back(line);
    }
  }
  // The run's settings are the case's alone.
  dropInheritedSettings();
  std::vector<char*> env;
  for (char** at = environ; *at; ++at) env.push_back(*at);
  for (std::string& setting : settings) env.push_back(setting.data());
  env.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, env.data()) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return result;
}

class Cases : public testing::TestWithParam<std::string> {};

TEST_P(Cases, MatchesExpected) {
  fs::path caseDir = fs::path(CASES_DIR) / GetParam();
  fs::path workDir = fs::temp_directory_path() / ("grantsmith-case-" + GetParam() + "-" + std::to_string(getpid()));
  fs::remove_all(workDir);
  fs::create_directories(workDir);
  if (fs::exists(caseDir / "setup.sh")) {
    std::string command = "cd '" + workDir.string() + "' && sh '" + (caseDir / "setup.sh").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  RunResult result = run(caseDir, workDir);
  EXPECT_EQ(result.out, readFile(caseDir / "stdout"));
  EXPECT_EQ(result.err, readFile(caseDir / "stderr"));
  EXPECT_EQ(std::to_string(result.status) + "\n", readFile(caseDir / "status"));

  std::map<std::string, std::string> want;
  if (fs::exists(caseDir / "expected")) want = snapshot(caseDir / "expected");
  std::map<std::string, std::string> got = snapshot(workDir);
  for (const auto& [path, text] : want) {
    auto it = got.find(path);
    if (it == got.end()) {
      ADD_FAILURE() << "missing file " << path;
    } else {
      EXPECT_EQ(it->second, text) << "file " << path;
    }
  }
  for (const auto& [path, text] : got) {
    EXPECT_TRUE(want.count(path)) << "unexpected file " << path;
  }
  fs::remove_all(workDir);
}

std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(CASES_DIR)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Cases, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
