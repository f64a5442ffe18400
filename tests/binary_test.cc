// The built binary as a person or a host meets it: its flags, a terminal on
// standard input, and the shared libraries it needs.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_env.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

using test_files::WorkDir;

struct Outcome {
  std::string out, err;
  int status = -1;  // exit status, or 128 + signal
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

// The exit status of a child that could not give up reading past file
// permissions.
constexpr int kNoDrop = 124;

// Runs the binary with args in workDir, stdinFd as its standard input, env
// ("NAME=VALUE") added to the environment. An alarm ends a run that waits:
// it then shows as killed by SIGALRM. With permissionsHold, the binary runs
// without the capabilities that let root read and search past file
// permissions, so that a run as root meets them as any user does.
Outcome run(const std::vector<std::string>& args, int stdinFd, const fs::path& workDir,
            const std::vector<std::string>& env = {}, bool permissionsHold = false) {
  Outcome result;
  fs::path outPath = workDir / ".stdout", errPath = workDir / ".stderr";
  std::string binary = GRANTSMITH_BINARY;
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(stdinFd, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    // The run's settings are the test's alone.
    dropInheritedSettings();
    std::vector<std::string> settings = env;
    for (std::string& setting : settings) putenv(setting.data());
    std::vector<char*> argv{binary.data()};
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (permissionsHold && geteuid() == 0) {
      // Out of the bounding set, so that the exec does not give them back.
      for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) _exit(kNoDrop);
      }
    }
    alarm(10);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) == pid) {
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  for (auto [path, text] : {std::pair{outPath, &result.out}, {errPath, &result.err}}) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
      *text = readAll(fd);
      close(fd);
    }
    fs::remove(path);
  }
  return result;
}

// A pipe holding text, its write end closed: the reading end for standard input.
int pipeWith(std::string_view text) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    close(fds[0]);
    fds[0] = -1;
  }
  close(fds[1]);
  return fds[0];
}

TEST(CommandLine, SoleFlagAnswersWithoutReading) {
  // Standard input is a terminal-free pipe holding a valid description: a
  // flag that is obeyed must not read it, so nothing gets generated.
  struct Case {
    std::vector<std::string> args;
    std::string wantStart;  // what standard output begins with
  };
  const Case cases[] = {
      {{"--version"}, "grantsmith " GRANTSMITH_VERSION "\n"},
      {{"--help"}, "usage: grantsmith < description.json\n"},
      {{"-h"}, "usage: grantsmith < description.json\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    WorkDir work("flag");
    int in = pipeWith(R"({"Dir": "out", "Api": {}})");
    ASSERT_GE(in, 0);
    Outcome r = run(c.args, in, work.path());
    close(in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with(c.wantStart)) << r.out;
    EXPECT_TRUE(fs::is_empty(work.path())) << "a flag run writes no file";
    if (c.args[0] == "--version") {
      EXPECT_EQ(r.out, c.wantStart);
    } else {
      // The usage names what it reads and writes and the two statuses.
      for (const char* word : {"standard input", "internal/perms/perms.go", "0 when", "1 on any failure", "--version"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
      }
    }
  }
}

// Whether a run took everything from the pipe: the read end gives end of file.
bool drained(int fd) {
  char byte;
  return read(fd, &byte, 1) == 0;
}

TEST(CommandLine, HelpNamesTheImportPathAndTheReadme) {
  struct Case {
    std::vector<std::string> env;
    std::string want;  // the last line
  };
  const Case cases[] = {
      {{}, "Import path in use: github.com/grantsmith/wardkit (built in; GRANTSMITH_IMPORT_PATH is not set)\n"},
      {{"GRANTSMITH_IMPORT_PATH=corp.example/platform/wardkit"},
       "Import path in use: corp.example/platform/wardkit (from GRANTSMITH_IMPORT_PATH)\n"},
      {{"GRANTSMITH_IMPORT_PATH=corp/wardkit/"},
       "Import path in use: none, a run fails: GRANTSMITH_IMPORT_PATH \"corp/wardkit/\" is not a Go import path "
       "ending in wardkit or wardkit/vN: it ends with a slash\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "unset" : c.env[0]);
    WorkDir work("help");
    int in = pipeWith("");
    Outcome r = run({"--help"}, in, work.path(), c.env);
    close(in);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("/usr/share/doc/grantsmith/README.md"), std::string::npos) << r.out;
    for (const char* name :
         {"GRANTSMITH_IMPORT_PATH", "GRANTSMITH_FORMAT", "GRANTSMITH_DIR", "GRANTSMITH_CHECK", "GRANTSMITH_STRICT"}) {
      EXPECT_NE(r.out.find("\n  " + std::string(name) + "\n"), std::string::npos) << name << "\n" << r.out;
    }
    EXPECT_TRUE(r.out.ends_with("\n\n" + c.want)) << r.out;
  }
}

TEST(ImportPathVariable, SetsTheImportLine) {
  // The package is named wardkit also behind a major version suffix.
  for (const char* path : {"corp.example/platform/wardkit", "corp.example/platform/wardkit/v2", "wardkit/v10"}) {
    SCOPED_TRACE(path);
    WorkDir work("import-path");
    int in = pipeWith(R"({"Dir": "out", "Api": {}})");
    Outcome r = run({}, in, work.path(), {std::string("GRANTSMITH_IMPORT_PATH=") + path});
    close(in);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string file = test_files::readFile(work.path() / "out/internal/perms/perms.go");
    EXPECT_NE(file.find("\n\nimport \"" + std::string(path) + "\"\n\n"), std::string::npos) << file;
  }
}

TEST(ImportPathVariable, BadValueFailsTheRunAndWritesNothing) {
  // The run fails on the setting, also where the input is faulty too, after
  // reading all of its input; an earlier registry file stays as it was.
  const std::string good = R"({"Dir": "out", "Api": {}, "pad": ")" + std::string(200000, 'x') + "\"}";
  struct Case {
    std::string value;
    std::string shown;  // as the failure line quotes it
    std::string input;
  };
  const Case cases[] = {
      {"", "\"\"", good},
      {"github.com/grantsmith/wardkit\"\nimport \"os", "\"github.com/grantsmith/wardkit\\\"\\nimport \\\"os\"", good},
      {"corp example/wardkit", "\"corp example/wardkit\"", good},
      {"corp\x01/wardkit", "\"corp\\x01/wardkit\"", good},
      {"corp//wardkit", "\"corp//wardkit\"", good},
      {"/corp/wardkit", "\"/corp/wardkit\"", good},
      {"corp/../wardkit", "\"corp/../wardkit\"", good},
      {"corp/permkit", "\"corp/permkit\"", good},
      {"corp/wardkit/v1", "\"corp/wardkit/v1\"", good},
      {"corp/wardkit/v02", "\"corp/wardkit/v02\"", good},
      {"corp/wardkit", "", ""},  // valid: the empty input fails as usual
      {"corp/WardKit", "\"corp/WardKit\"", ""},
      {"corp/WardKit", "\"corp/WardKit\"", "{\"Dir\": [1 2]}"},
  };
  const std::string before = "// an earlier registry file\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    WorkDir work("bad-import-path");
    fs::create_directories(work.path() / "out/internal/perms");
    {
      std::ofstream(work.path() / "out/internal/perms/perms.go") << before;
    }
    int in = pipeWith(c.input);
    ASSERT_GE(in, 0);
    Outcome r = run({}, in, work.path(), {"GRANTSMITH_IMPORT_PATH=" + c.value});
    EXPECT_TRUE(drained(in)) << "the input is read to its end";
    close(in);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    if (c.shown.empty()) {
      EXPECT_TRUE(r.err.starts_with("grantsmith: 读取输入失败: standard input holds no JSON value")) << r.err;
    } else {
      EXPECT_TRUE(r.err.starts_with("grantsmith: 生成失败: GRANTSMITH_IMPORT_PATH " + c.shown +
                                    " is not a Go import path ending in wardkit or wardkit/vN: "))
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(test_files::readFile(work.path() / "out/internal/perms/perms.go"), before);
  }
}

// The settings through the binary. A description with one protected route
// with a field map and one public route not marked public: one warning.
const std::string kWarned = R"({"Dir": "/home/someone-else/checkout", "Api": {"Service": {"Groups": [{"Routes": [
  {"Method": "get", "Path": "/user/info", "Handler": "GetUserInfo",
   "AtDoc": {"Properties": {"perm": "api:user:read", "summary": "查看用户"}},
   "ResponseType": {"Members": [{"Name": "Phone", "Tag": "`json:\"phone\" perm:\"api:user:phone\"`"}]}},
  {"Method": "get", "Path": "/ping", "Handler": "Ping"}]}]}}})";
const std::string kWarning = "WARN: handler Ping (GET /ping) has no perm declaration, treated as public\n";
// The same with the public route marked: no warning.
const std::string kQuiet = [] {
  std::string doc = kWarned;
  doc.replace(doc.find(R"("Handler": "Ping"})"), 18, R"("Handler": "Ping", "AtDoc": {"Properties": {"public": "true"}}})");
  return doc;
}();
const std::string kCounts = "(3 perms, 1 routes, 1 field maps)";
const fs::path kRegistry = "out/internal/perms/perms.go";

// What a directory holds, each entry with its kind, bytes, inode and time of
// change, so that a file rewritten with the same bytes shows too.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st;
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    std::string rel = fs::relative(entry.path(), root).string();
    if (rel.starts_with(".std")) continue;  // the run's own output files
    std::string& what = entries[rel];
    what = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) what += " " + test_files::readFile(entry.path());
  }
  return entries;
}

// The registry file as an earlier run would have left it, dated in the past.
void plant(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, file.c_str(), past, 0);
}

// The file a normal run writes for doc.
std::string generated(const std::string& doc) {
  WorkDir work("reference");
  int in = pipeWith(doc);
  Outcome r = run({}, in, work.path(), {"GRANTSMITH_DIR=out"});
  close(in);
  EXPECT_EQ(r.status, 0) << "the reference run failed: " << r.err;
  return test_files::readFile(work.path() / kRegistry);
}

TEST(Settings, UnusableValuesFailBeforeAnything) {
  // One line, the first unusable value in the order import path, layout,
  // output root, check, strict; the input read to its end but not decoded
  // (no warning), nothing written.
  struct Case {
    std::vector<std::string> env;
    std::string line;
  };
  const std::string emptyDir =
      "GRANTSMITH_DIR is empty: set it to the output root (. for the working directory), or unset it to use the "
      "document's Dir";
  const Case cases[] = {
      {{"GRANTSMITH_DIR="}, emptyDir},
      {{"GRANTSMITH_CHECK="}, R"(GRANTSMITH_CHECK "" is neither 1 (on) nor 0 (off))"},
      {{"GRANTSMITH_CHECK=yes"}, R"(GRANTSMITH_CHECK "yes" is neither 1 (on) nor 0 (off))"},
      {{"GRANTSMITH_CHECK=true"}, R"(GRANTSMITH_CHECK "true" is neither 1 (on) nor 0 (off))"},
      {{"GRANTSMITH_CHECK=2"}, R"(GRANTSMITH_CHECK "2" is neither 1 (on) nor 0 (off))"},
      {{"GRANTSMITH_CHECK=01"}, R"(GRANTSMITH_CHECK "01" is neither 1 (on) nor 0 (off))"},
      {{"GRANTSMITH_CHECK= 1"}, R"(GRANTSMITH_CHECK " 1" is neither 1 (on) nor 0 (off))"},
      {{"GRANTSMITH_CHECK=1\n"}, R"(GRANTSMITH_CHECK "1\n" is neither 1 (on) nor 0 (off))"},
      {{"GRANTSMITH_STRICT="}, R"(GRANTSMITH_STRICT "" is neither 1 (on) nor 0 (off))"},
      {{"GRANTSMITH_STRICT=on"}, R"(GRANTSMITH_STRICT "on" is neither 1 (on) nor 0 (off))"},
      {{"GRANTSMITH_STRICT=TRUE", "GRANTSMITH_CHECK=1"}, R"(GRANTSMITH_STRICT "TRUE" is neither 1 (on) nor 0 (off))"},
      {{"GRANTSMITH_STRICT=no", "GRANTSMITH_CHECK=no"}, R"(GRANTSMITH_CHECK "no" is neither 1 (on) nor 0 (off))"},
      {{"GRANTSMITH_CHECK=x", "GRANTSMITH_DIR="}, emptyDir},
      {{"GRANTSMITH_DIR=", "GRANTSMITH_FORMAT=x"},
       R"(GRANTSMITH_FORMAT "x" is not a known layout: set it to gofmt, or unset it for the fixed layout)"},
      {{"GRANTSMITH_DIR=", "GRANTSMITH_IMPORT_PATH=x"},
       R"(GRANTSMITH_IMPORT_PATH "x" is not a Go import path ending in wardkit or wardkit/vN: )"
       "it ends neither in wardkit nor in wardkit/vN with N >= 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env[0]);
    WorkDir work("settings");
    plant(work.path() / kRegistry, "// an earlier registry file\n");
    auto before = tree(work.path());
    int in = pipeWith(kWarned);
    // Where the earlier file is, unless the case sets it (a later setting wins).
    std::vector<std::string> env{"GRANTSMITH_DIR=out"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    Outcome r = run({}, in, work.path(), env);
    EXPECT_TRUE(drained(in));
    close(in);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "grantsmith: 生成失败: " + c.line + "\n");
    EXPECT_EQ(tree(work.path()), before);
  }
}

TEST(Settings, ZeroIsOff) {
  for (const std::vector<std::string>& env : {std::vector<std::string>{"GRANTSMITH_CHECK=0"},
                                              {"GRANTSMITH_STRICT=0"},
                                              {"GRANTSMITH_CHECK=0", "GRANTSMITH_STRICT=0"}}) {
    SCOPED_TRACE(env[0]);
    WorkDir work("off");
    int in = pipeWith(kWarned);
    std::vector<std::string> settings = env;
    settings.push_back("GRANTSMITH_DIR=out");
    Outcome r = run({}, in, work.path(), settings);
    close(in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kWarning);
    EXPECT_EQ(r.out, "grantsmith: generated out/internal/perms/perms.go " + kCounts + "\n");
    EXPECT_EQ(test_files::readFile(work.path() / kRegistry), generated(kWarned));
  }
}

TEST(DirVariable, NamesTheOutputRootInPlaceOfDir) {
  // The value is a path and only that: joined and cleaned as Dir is, taken
  // from the working directory, nothing in it expanded, never joined with
  // the document's Dir.
  struct Case {
    std::string value;
    std::string documentDir;
    std::string want;  // the directory the file lands in, as the line shows it
  };
  const Case cases[] = {
      {"out", "/home/someone-else/checkout", "out"},
      {"out", "svc", "out"},
      {"./a/../b//", "svc", "b"},
      {".", "svc", ""},
      {"sub/..", "svc", ""},
      {"-", "svc", "-"},
      {"~", "svc", "~"},
      {"$HOME/x", "svc", "$HOME/x"},
      {"with space", "svc", "with space"},
      {"ABSOLUTE/root", "svc", "ABSOLUTE/root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    WorkDir work("dir-variable");
    std::string absolute = work.path().string();
    auto expand = [&](std::string text) {
      if (text.starts_with("ABSOLUTE")) text.replace(0, 8, absolute);
      return text;
    };
    std::string doc = kQuiet;
    doc.replace(doc.find("/home/someone-else/checkout"), 27, c.documentDir);
    int in = pipeWith(doc);
    Outcome r = run({}, in, work.path(), {"GRANTSMITH_DIR=" + expand(c.value)});
    close(in);
    std::string file = (c.want.empty() ? "" : expand(c.want) + "/") + "internal/perms/perms.go";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "grantsmith: generated " + file + " " + kCounts + "\n");
    EXPECT_TRUE(fs::is_regular_file(fs::path(file).is_absolute() ? fs::path(file) : work.path() / file));
    EXPECT_FALSE(fs::exists(work.path() / "svc")) << "the document's Dir is not used";
  }
}

TEST(CheckMode, ComparesAndWritesNothing) {
  const std::string current = generated(kWarned);
  const std::string header =
      "grantsmith: out/internal/perms/perms.go is not up to date: the description gives other lines\n"
      "--- out/internal/perms/perms.go\n+++ out/internal/perms/perms.go (from the description)\n";
  const std::string regenerate = "grantsmith: to regenerate it, run grantsmith the same way without GRANTSMITH_CHECK\n";
  std::string renamed = current;
  renamed.replace(renamed.find("查看用户"), std::string("查看用户").size(), "旧名");
  struct Case {
    std::string what;
    std::string setup;  // a shell command run in the working directory
    int status;
    std::string out;
    std::string err;  // after the warning
  };
  const Case cases[] = {
      {"up to date", "", 0, "grantsmith: out/internal/perms/perms.go is up to date " + kCounts + "\n", ""},
      {"a link in its place, even to an equal file",
       "mv out/internal/perms/perms.go kept.go && ln -s ../../../kept.go out/internal/perms/perms.go", 1, "",
       "grantsmith: 生成失败: 读取文件失败: open out/internal/perms/perms.go: a symbolic link, which a check does not "
       "follow\n"},
      {"a dangling link in its place", "rm out/internal/perms/perms.go && ln -s nowhere out/internal/perms/perms.go", 1,
       "", "grantsmith: 生成失败: 读取文件失败: open out/internal/perms/perms.go: a symbolic link, which a check does not "
       "follow\n"},
      {"a linked directory on the way, followed as a run follows it",
       "mv out/internal/perms real && ln -s ../../real out/internal/perms", 0,
       "grantsmith: out/internal/perms/perms.go is up to date " + kCounts + "\n", ""},
      {"one line differs", "PLANT_RENAMED", 1, "",
       header + "@@ -6,7 +6,7 @@\n \n // Perms 权限声明列表，启动时调用 engine.RegisterPerms(Perms) 同步到权限系统\n"
                " var Perms = []wardkit.PermDecl{\n-\t{Code: \"api:user:read\", Name: \"旧名\"},\n"
                "+\t{Code: \"api:user:read\", Name: \"查看用户\"},\n \t{Code: \"data:user:read\", Name: \"user-读取\"},\n"
                " \t{Code: \"api:user:phone\", Name: \"user-phone\"},\n }\n" + regenerate},
      {"no line feed at the end", "truncate -s -1 out/internal/perms/perms.go", 1, "",
       header + "@@ -23,4 +23,4 @@\n \t\t\t\"phone\": \"api:user:phone\",\n \t\t},\n \t},\n-}\n\\ No newline at end of file\n+}\n" +
           regenerate},
      {"a line more", "echo '// kept by hand' >> out/internal/perms/perms.go", 1, "",
       header + "@@ -24,4 +24,3 @@\n \t\t},\n \t},\n }\n-// kept by hand\n" + regenerate},
      {"missing, its directories too", "rm -r out", 1, "", "MISSING"},
      {"a directory in its place", "rm out/internal/perms/perms.go && mkdir out/internal/perms/perms.go", 1, "",
       "grantsmith: 生成失败: 读取文件失败: read out/internal/perms/perms.go: is a directory\n"},
      {"a FIFO in its place", "rm out/internal/perms/perms.go && mkfifo out/internal/perms/perms.go", 1, "",
       "grantsmith: 生成失败: 读取文件失败: read out/internal/perms/perms.go: not a regular file\n"},
      {"a file in the way of its directory", "rm -r out/internal && touch out/internal", 1, "",
       "grantsmith: 生成失败: 读取文件失败: open out/internal/perms/perms.go: not a directory\n"},
      {"unreadable", "chmod 000 out/internal/perms/perms.go", 1, "",
       "grantsmith: 生成失败: 读取文件失败: open out/internal/perms/perms.go: permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir work("check");
    plant(work.path() / kRegistry, c.setup == "PLANT_RENAMED" ? renamed : current);
    if (!c.setup.empty() && c.setup != "PLANT_RENAMED") {
      ASSERT_EQ(std::system(("cd '" + work.path().string() + "' && " + c.setup).c_str()), 0);
    }
    auto before = tree(work.path());
    int in = pipeWith(kWarned);
    Outcome r = run({}, in, work.path(), {"GRANTSMITH_CHECK=1", "GRANTSMITH_DIR=out"}, true);
    close(in);
    if (r.status == kNoDrop) {
      std::printf("note: case \"%s\" not run: as root, and reading past file permissions cannot be given up\n",
                  c.what.c_str());
      continue;
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.err == "MISSING") {
      // The whole file as added lines.
      EXPECT_TRUE(r.err.starts_with(kWarning + "grantsmith: out/internal/perms/perms.go is missing\n--- /dev/null\n"
                                    "+++ out/internal/perms/perms.go (from the description)\n@@ -0,0 +1,26 @@\n"
                                    "+// Code generated by grantsmith. DO NOT EDIT.\n"))
          << r.err;
      EXPECT_TRUE(r.err.ends_with("\n+}\n" + regenerate)) << r.err;
    } else {
      EXPECT_EQ(r.err, kWarning + c.err);
    }
    EXPECT_EQ(tree(work.path()), before) << "a check changes nothing";
    std::system(("chmod -R u+rwx '" + work.path().string() + "'").c_str());
  }
}

TEST(CheckMode, ComparesInTheLayoutChosen) {
  // Two fields of different widths, which only gofmt's layout aligns.
  const std::string doc =
      R"({"Api": {"Service": {"Groups": [{"Routes": [{"Method": "get", "Path": "/a", "Handler": "A",)"
      R"( "AtDoc": {"Properties": {"perm": "api:a"}}, "RequestType": {"Members": [)"
      R"({"Name": "id", "Tag": "perm:\"api:a:id\""}, {"Name": "nickname", "Tag": "perm:\"api:a:nick\""}]}}]}]}}})";
  WorkDir work("check-layout");
  int in = pipeWith(doc);
  Outcome written = run({}, in, work.path(), {"GRANTSMITH_DIR=out", "GRANTSMITH_FORMAT=gofmt"});
  close(in);
  ASSERT_EQ(written.status, 0) << written.err;
  auto before = tree(work.path());
  struct Case {
    std::vector<std::string> env;
    int status;
    std::string want;  // in standard output or error
  };
  const Case cases[] = {
      {{"GRANTSMITH_FORMAT=gofmt"}, 0, "is up to date"},
      {{}, 1, "-\t\t\t\"id\":       \"api:a:id\",\n+\t\t\t\"id\": \"api:a:id\",\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "fixed" : c.env[0]);
    in = pipeWith(doc);
    std::vector<std::string> env{"GRANTSMITH_DIR=out", "GRANTSMITH_CHECK=1"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    Outcome r = run({}, in, work.path(), env);
    close(in);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE((r.out + r.err).find(c.want), std::string::npos) << r.out << r.err;
    EXPECT_EQ(tree(work.path()), before);
  }
}

TEST(StrictMode, AnyWarningFailsAndKeepsTheFile) {
  const std::string earlier = "// an earlier registry file\n";
  const std::string failed1 = "grantsmith: 生成失败: 1 warning under GRANTSMITH_STRICT=1; the file is left as it was\n";
  std::string threeWarnings = kWarned;
  threeWarnings.replace(threeWarnings.find(R"("perm": "api:user:read")"), 23,
                        R"("perm": "api:user:read ", "public": "true")");
  struct Case {
    std::string what;
    std::string doc;
    bool check;
    std::string planted;  // empty: no earlier file
    int status;
    std::string out;
    std::string errEnd;  // how standard error ends
  };
  const Case cases[] = {
      {"no warning: written", kQuiet, false, earlier, 0,
       "grantsmith: generated out/internal/perms/perms.go " + kCounts + "\n", ""},
      {"a warning: the earlier file stays", kWarned, false, earlier, 1, "", kWarning + failed1},
      {"no earlier file: none made, nor its directory", kWarned, false, "", 1, "", kWarning + failed1},
      {"three warnings, counted", threeWarnings, false, earlier, 1, "",
       "grantsmith: 生成失败: 3 warnings under GRANTSMITH_STRICT=1; the file is left as it was\n"},
      {"no routes at all", R"({"Api": {"Servcie": {}}})", false, earlier, 1, "",
       "WARN: the description holds no routes, so the tables are empty: Api has no \"Service\"\n" + failed1},
      {"with check, up to date and quiet", kQuiet, true, generated(kQuiet), 0,
       "grantsmith: out/internal/perms/perms.go is up to date " + kCounts + "\n", ""},
      {"with check, up to date but warned", kWarned, true, generated(kWarned), 1,
       "grantsmith: out/internal/perms/perms.go is up to date " + kCounts + "\n", kWarning + failed1},
      {"with check, stale and warned: the difference, then the count", kWarned, true, earlier, 1, "",
       "+}\ngrantsmith: to regenerate it, run grantsmith the same way without GRANTSMITH_CHECK\n" + failed1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir work("strict");
    if (!c.planted.empty()) plant(work.path() / kRegistry, c.planted);
    auto before = tree(work.path());
    int in = pipeWith(c.doc);
    std::vector<std::string> env{"GRANTSMITH_STRICT=1", "GRANTSMITH_DIR=out"};
    if (c.check) env.push_back("GRANTSMITH_CHECK=1");
    Outcome r = run({}, in, work.path(), env);
    close(in);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(r.err.ends_with(c.errEnd)) << r.err;
    if (c.status == 0 && !c.check) {
      EXPECT_EQ(test_files::readFile(work.path() / kRegistry), generated(c.doc));
    } else {
      EXPECT_EQ(tree(work.path()), before);
    }
  }
}

TEST(NoRoutes, WarnsWhatIsMissingAndWritesEmptyTables) {
  const std::string prefix = "WARN: the description holds no routes, so the tables are empty: ";
  const std::string noService = prefix + "Api has no \"Service\"\n";
  const std::string noGroups = prefix + "Api.Service has no \"Groups\"\n";
  const std::string noRoutes = prefix + "no group in Api.Service.Groups has a route under \"Routes\"\n";
  const std::string route = R"({"Method": "get", "Path": "/a", "Handler": "A", "AtDoc": {"Properties": {"perm": "api:a"}}})";
  struct Case {
    std::string api;
    std::string warning;
  };
  const Case cases[] = {
      {"{}", noService},
      {R"({"Service": null})", noService},
      {R"({"Servcie": {"Groups": [{"Routes": [)" + route + "]}]}}", noService},
      {R"({"service": {}})", noGroups},
      {R"({"Service": {"Name": "user"}})", noGroups},
      {R"({"Service": {"Groups": []}})", noGroups},
      {R"({"Service": {"Groups": null}})", noGroups},
      {R"({"Service": {"Grops": [{"Routes": [)" + route + "]}]}}", noGroups},
      {R"({"Service": {"Groups": [{}]}})", noRoutes},
      {R"({"Service": {"Groups": [{"Routes": []}, {"Routes": null}]}})", noRoutes},
      {R"({"Service": {"Groups": [{"Route": [)" + route + "]}]}}", noRoutes},
      {R"({"Service": {"Groups": [{}, {"Routes": [)" + route + "]}]}}", ""},
  };
  const std::string empty = generated(R"({"Api": {}})");
  ASSERT_EQ(std::count(empty.begin(), empty.end(), '\n'), 17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api);
    WorkDir work("no-routes");
    int in = pipeWith(R"({"Dir": "out", "Api": )" + c.api + "}");
    Outcome r = run({}, in, work.path());
    close(in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.warning);
    if (!c.warning.empty()) {
      EXPECT_EQ(r.out, "grantsmith: generated out/internal/perms/perms.go (0 perms, 0 routes, 0 field maps)\n");
      EXPECT_EQ(test_files::readFile(work.path() / kRegistry), empty);
    }
  }
}

TEST(FormatVariable, ChoosesTheLayout) {
  // Two fields of different widths: only gofmt's layout aligns them.
  const std::string input =
      R"({"Dir": "out", "Api": {"Service": {"Groups": [{"Routes": [{"Method": "get", "Path": "/a",)"
      R"( "AtDoc": {"Properties": {"perm": "api:a"}}, "RequestType": {"Members": [)"
      R"({"Name": "id", "Tag": "perm:\"api:a:id\""}, {"Name": "中文名", "Tag": "perm:\"api:a:name\""}]}}]}]}}})";
  struct Case {
    std::vector<std::string> env;
    std::string_view wantLines;
  };
  const Case cases[] = {
      {{}, "\t\t\t\"id\": \"api:a:id\",\n\t\t\t\"中文名\": \"api:a:name\",\n"},
      {{"GRANTSMITH_FORMAT=gofmt"}, "\t\t\t\"id\":  \"api:a:id\",\n\t\t\t\"中文名\": \"api:a:name\",\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "unset" : c.env[0]);
    WorkDir work("format");
    int in = pipeWith(input);
    ASSERT_GE(in, 0);
    Outcome r = run({}, in, work.path(), c.env);
    close(in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "grantsmith: generated out/internal/perms/perms.go (4 perms, 1 routes, 1 field maps)\n");
    std::string file = test_files::readFile(work.path() / "out/internal/perms/perms.go");
    EXPECT_NE(file.find(c.wantLines), std::string::npos) << file;
  }
}

TEST(FormatVariable, OtherValuesFailTheRunAndWriteNothing) {
  const std::string good = R"({"Dir": "out", "Api": {}, "pad": ")" + std::string(200000, 'x') + "\"}";
  struct Case {
    std::vector<std::string> env;
    std::string wantErr;  // the one line on standard error
  };
  auto refused = [](std::string_view shown) {
    return "grantsmith: 生成失败: GRANTSMITH_FORMAT " + std::string(shown) +
           " is not a known layout: set it to gofmt, or unset it for the fixed layout\n";
  };
  const Case cases[] = {
      {{"GRANTSMITH_FORMAT="}, refused("\"\"")},
      {{"GRANTSMITH_FORMAT=GOFMT"}, refused("\"GOFMT\"")},
      {{"GRANTSMITH_FORMAT=gofmt "}, refused("\"gofmt \"")},
      {{"GRANTSMITH_FORMAT=fixed"}, refused("\"fixed\"")},
      {{"GRANTSMITH_FORMAT=go\nfmt\x01"}, refused("\"go\\nfmt\\x01\"")},
      // An unusable import path is named first.
      {{"GRANTSMITH_FORMAT=tabs", "GRANTSMITH_IMPORT_PATH=corp/permkit"},
       "grantsmith: 生成失败: GRANTSMITH_IMPORT_PATH \"corp/permkit\" is not a Go import path ending in wardkit "
       "or wardkit/vN: it ends neither in wardkit nor in wardkit/vN with N >= 2\n"},
  };
  const std::string before = "// an earlier registry file\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env[0]);
    WorkDir work("bad-format");
    fs::create_directories(work.path() / "out/internal/perms");
    {
      std::ofstream(work.path() / "out/internal/perms/perms.go") << before;
    }
    int in = pipeWith(good);
    ASSERT_GE(in, 0);
    Outcome r = run({}, in, work.path(), c.env);
    EXPECT_TRUE(drained(in)) << "the input is read to its end";
    close(in);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.wantErr);
    EXPECT_EQ(test_files::readFile(work.path() / "out/internal/perms/perms.go"), before);
  }
}

TEST(CommandLine, OtherArgumentsAreIgnored) {
  // A flag among other arguments, or anything else, leaves a normal run.
  const std::vector<std::vector<std::string>> argLists = {
      {"--version", "extra"}, {"--out", "x", "--help"}, {"-h", "-h"}, {"--verbose"}, {"-"}, {""}};
  for (const auto& args : argLists) {
    SCOPED_TRACE(args[0] + " (" + std::to_string(args.size()) + " arguments)");
    WorkDir work("args");
    int in = pipeWith(R"({"Dir": "out", "Api": {}})");
    ASSERT_GE(in, 0);
    Outcome r = run(args, in, work.path());
    close(in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "grantsmith: generated out/internal/perms/perms.go (0 perms, 0 routes, 0 field maps)\n");
    EXPECT_TRUE(fs::is_regular_file(work.path() / "out/internal/perms/perms.go"));
  }
}

TEST(CommandLine, TerminalOnStandardInput) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0) << std::strerror(errno);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0) << std::strerror(errno);
  ASSERT_TRUE(isatty(terminal));

  // Without arguments and with ignored ones: one line, status 2, no waiting
  // (the alarm would end a run that reads), nothing written.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--verbose"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
    WorkDir work("tty");
    Outcome r = run(args, terminal, work.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "grantsmith: the API description is read from standard input, which is a terminal; "
              "run grantsmith < description.json, or see grantsmith --help\n");
    EXPECT_TRUE(fs::is_empty(work.path()));
  }
  // The flags still answer at a terminal, which is where people type them.
  WorkDir work("tty-version");
  Outcome r = run({"--version"}, terminal, work.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "grantsmith " GRANTSMITH_VERSION "\n");
  close(terminal);
  close(master);
}

TEST(SharedLibraries, OnlyTheCLibraryAtMost) {
#ifndef GRANTSMITH_STATIC_BINARY
  GTEST_SKIP() << "this build links dynamically (sanitizers or fuzzing)";
#endif
  std::string command = std::string("readelf -d '") + GRANTSMITH_BINARY_FILE + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing = readAll(fileno(pipe));
  ASSERT_EQ(pclose(pipe), 0) << listing;

  std::set<std::string> needed;
  const std::string marker = "Shared library: [";
  for (size_t at = listing.find(marker); at != std::string::npos; at = listing.find(marker, at)) {
    at += marker.size();
    needed.insert(listing.substr(at, listing.find(']', at) - at));
  }
  const std::set<std::string> allowed = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"};
  for (const std::string& library : needed) EXPECT_TRUE(allowed.count(library)) << "needs " << library;
  // Every needed entry was read (a format the loop misses must not pass).
  size_t entries = 0;
  for (size_t at = listing.find("(NEEDED)"); at != std::string::npos; at = listing.find("(NEEDED)", at + 1)) ++entries;
  EXPECT_EQ(entries, needed.size()) << listing;
}

// The AVX2 and AVX-512 kernels run only after the processor check, so no
// other code may hold a VEX- or EVEX-encoded instruction: not the start-up,
// nor an inline function compiled for a kernel where the kernel uses it. The C library's own
// string functions choose their variants themselves, so only our C++ (named
// with its parameters) and main are looked at; an unoptimised build keeps the
// compiler's intrinsics (_mm...) as functions, which only the kernel calls.
TEST(Instructions, VectorExtensionsOnlyInTheirKernels) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "AVX2 exists only on x86-64";
#elif defined(GRANTSMITH_UNDEFINED_SANITIZER)
  // Under the undefined-behaviour sanitizer each function starts with a jump
  // over 8 bytes of data (its type's signature), which the listing decodes
  // as instructions, and as whatever those bytes and the code after them
  // happen to spell: a VEX prefix now and then. The shipped build and the
  // thread-sanitizer build are checked.
  GTEST_SKIP() << "function signatures in the code make the listing unreliable";
#else
  std::string command = std::string("objdump -d -C --no-show-raw-insn '") + GRANTSMITH_BINARY_FILE + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing = readAll(fileno(pipe));
  ASSERT_EQ(pclose(pipe), 0) << listing.substr(0, 2000);

  std::set<std::string> holders;  // functions of ours with a VEX instruction
  std::string function;
  bool avx2Seen = false, avx512Seen = false;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string_view line(listing.data() + start, end - start);
    start = end + 1;
    if (line.ends_with(">:") && line.find(" <") != std::string_view::npos) {
      function = std::string(line.substr(line.find(" <") + 2, line.size() - line.find(" <") - 4));
      continue;
    }
    size_t tab = line.find('\t');  // "  addr:\tmnemonic operands"
    if (tab == std::string_view::npos || tab + 1 >= line.size() || line[tab + 1] != 'v') continue;
    bool ours = function.find('(') != std::string::npos || function == "main";
    if (!ours || function.starts_with("_mm")) continue;
    // The index's code as instantiated for the carry-less prefix xor, which
    // only those two kernels take in, is a function of its own unoptimised.
    if (function.find("Avx2") != std::string::npos) {
      avx2Seen = true;
    } else if (function.find("Avx512") != std::string::npos) {
      avx512Seen = true;
    } else if (function.find("ClmulPrefixXor") == std::string::npos) {
      holders.insert(function);
    }
  }
  EXPECT_TRUE(avx2Seen) << "the listing shows no AVX2 kernel: the check looks at nothing";
  EXPECT_TRUE(avx512Seen) << "the listing shows no AVX-512 kernel: the check looks at nothing";
  for (const std::string& name : holders) ADD_FAILURE() << name << " holds an AVX2 or AVX-512 instruction";
#endif
}

}  // namespace
