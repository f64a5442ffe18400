// The built binary as a person or a host meets it: its flags, a terminal on
// standard input, and the shared libraries it needs.
#include <fcntl.h>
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
#include <set>
#include <string>
#include <vector>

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

// Runs the binary with args in workDir, stdinFd as its standard input, env
// ("NAME=VALUE") added to the environment. An alarm ends a run that waits:
// it then shows as killed by SIGALRM.
Outcome run(const std::vector<std::string>& args, int stdinFd, const fs::path& workDir,
            const std::vector<std::string>& env = {}) {
  Outcome result;
  fs::path outPath = workDir / ".stdout", errPath = workDir / ".stderr";
  std::string binary = GRANTSMITH_BINARY;
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(stdinFd, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    std::vector<std::string> settings = env;
    for (std::string& setting : settings) putenv(setting.data());
    std::vector<char*> argv{binary.data()};
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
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
       "whose last element is wardkit: it ends with a slash\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "unset" : c.env[0]);
    WorkDir work("help");
    int in = pipeWith("");
    Outcome r = run({"--help"}, in, work.path(), c.env);
    close(in);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("/usr/share/doc/grantsmith/README.md"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nEnvironment:\n  GRANTSMITH_IMPORT_PATH\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("\n\n" + c.want)) << r.out;
  }
}

TEST(ImportPathVariable, SetsTheImportLine) {
  WorkDir work("import-path");
  int in = pipeWith(R"({"Dir": "out", "Api": {}})");
  Outcome r = run({}, in, work.path(), {"GRANTSMITH_IMPORT_PATH=corp.example/platform/wardkit"});
  close(in);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string file = test_files::readFile(work.path() / "out/internal/perms/perms.go");
  EXPECT_NE(file.find("\n\nimport \"corp.example/platform/wardkit\"\n\n"), std::string::npos) << file;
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
                                    " is not a Go import path whose last element is wardkit: "))
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(test_files::readFile(work.path() / "out/internal/perms/perms.go"), before);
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
       "grantsmith: 生成失败: GRANTSMITH_IMPORT_PATH \"corp/permkit\" is not a Go import path whose last element "
       "is wardkit: its last element is not wardkit\n"},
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

// The AVX2 kernel runs only after the processor check, so no other code may
// hold an AVX2 (VEX-encoded) instruction: not the start-up, nor an inline
// function compiled for AVX2 where the kernel uses it. The C library's own
// string functions choose their variants themselves, so only our C++ (named
// with its parameters) and main are looked at; an unoptimised build keeps the
// compiler's intrinsics (_mm...) as functions, which only the kernel calls.
TEST(Instructions, Avx2OnlyInTheAvx2Kernel) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "AVX2 exists only on x86-64";
#else
  std::string command = std::string("objdump -d -C --no-show-raw-insn '") + GRANTSMITH_BINARY_FILE + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing = readAll(fileno(pipe));
  ASSERT_EQ(pclose(pipe), 0) << listing.substr(0, 2000);

  std::set<std::string> holders;  // functions of ours with a VEX instruction
  std::string function;
  bool kernelSeen = false;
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
    if (function.find("Avx2") != std::string::npos) {
      kernelSeen = true;
    } else {
      holders.insert(function);
    }
  }
  EXPECT_TRUE(kernelSeen) << "the listing shows no AVX2 kernel: the check looks at nothing";
  for (const std::string& name : holders) ADD_FAILURE() << name << " holds an AVX2 instruction";
#endif
}

}  // namespace
