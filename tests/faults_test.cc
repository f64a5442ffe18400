// Faults and hostile inputs through the real binary: writes cut short, a full
// device, a fault reported at close, concurrent runs, memory, stack or
// descriptors running out, nesting at the depth limit, and inputs of a
// gigabyte streamed through a pipe, whose peak memory must stay bounded by
// the input.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_env.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

using test_files::readFile;
using test_files::WorkDir;

// The sanitizer build runs the big inputs at a sixteenth of their size.
#ifdef GRANTSMITH_SANITIZED
constexpr size_t kScale = 16;
#else
constexpr size_t kScale = 1;
#endif

constexpr size_t kMiB = 1 << 20;

// Standard input as pieces, each written `times` times in a row, so that a
// gigabyte never has to be held by the test.
struct Piece {
  std::string text;
  size_t times = 1;
};
using Input = std::vector<Piece>;

size_t sizeOf(const Input& input) {
  size_t n = 0;
  for (const Piece& piece : input) n += piece.text.size() * piece.times;
  return n;
}

struct Outcome {
  std::string out, err;
  int status = -1;  // exit status, or 128 + signal
  size_t peakRss = 0;  // bytes
  bool inputWritten = false;  // the child took the whole input before it ended
};

struct Options {
  rlim_t fileSizeLimit = RLIM_INFINITY;
  bool ignoreFileSizeSignal = false;     // SIGXFSZ ignored (else its default action)
  rlim_t addressSpaceLimit = RLIM_INFINITY;
  rlim_t openFilesLimit = RLIM_INFINITY;
  rlim_t openFilesSoftLimit = RLIM_INFINITY;  // the soft limit alone, the hard one left as it is
  rlim_t stackLimit = RLIM_INFINITY;
  bool closeFails = false;               // close(2) of any descriptor above 2 fails with EIO
  bool lockFails = false;                // flock(2) fails with ENOLCK
  std::vector<int> closed;               // standard streams the child starts without
  std::vector<int> broken;               // standard streams on a pipe nobody reads
  int stdinFd = -1;                      // standard input in place of the pipe the input goes to
  unsigned alarmSeconds = 0;             // an alarm that ends a run that waits (status 128 + SIGALRM)
};

// Makes every call of syscall on a descriptor above 2 fail with errno from
// here on: close(2) with EIO, as a file system that reports a write fault
// only at close would; flock(2) with ENOLCK, as a file system without locks
// would. False where no filter can be installed.
bool failAbove2(unsigned syscall, unsigned error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, syscall, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),  // the descriptor
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | error),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The exit status of a child that could not install the close filter.
constexpr int kNoFilter = 123;

// Runs the binary in workDir with input on a pipe, reading its output as it goes.
Outcome run(const Input& input, const fs::path& workDir, Options options = {}) {
  Outcome result;
  std::signal(SIGPIPE, SIG_IGN);  // the child may exit before reading everything
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
  dropInheritedSettings();
  std::string binary = GRANTSMITH_BINARY;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(options.stdinFd >= 0 ? options.stdinFd : in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::signal(SIGPIPE, SIG_DFL);
    for (int fd : options.closed) close(fd);
    for (int fd : options.broken) {
      int gone[2];
      if (pipe(gone) != 0) _exit(124);
      close(gone[0]);
      dup2(gone[1], fd);
      close(gone[1]);
    }
    // An ignored signal stays ignored across exec; a default one stays default.
    std::signal(SIGXFSZ, options.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
    for (auto [resource, value] : {std::pair{RLIMIT_FSIZE, options.fileSizeLimit},
                                   {RLIMIT_AS, options.addressSpaceLimit},
                                   {RLIMIT_NOFILE, options.openFilesLimit}}) {
      rlimit limit{value, value};
      if (value != RLIM_INFINITY && setrlimit(resource, &limit) != 0) _exit(125);
    }
    if (options.stackLimit != RLIM_INFINITY) {
      rlimit limit{options.stackLimit, options.stackLimit};
      if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(125);
    }
    if (options.openFilesSoftLimit != RLIM_INFINITY) {
      rlimit limit;
      if (getrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
      limit.rlim_cur = options.openFilesSoftLimit;
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    }
    if (chdir(workDir.c_str()) != 0) _exit(126);
    if (options.closeFails && !failAbove2(__NR_close, EIO)) _exit(kNoFilter);
    if (options.lockFails && !failAbove2(__NR_flock, ENOLCK)) _exit(kNoFilter);
    char* argv[] = {binary.data(), nullptr};
    if (options.alarmSeconds) alarm(options.alarmSeconds);
    execv(binary.c_str(), argv);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  size_t piece = 0, repeat = 0, offset = 0;  // the next byte of input to write
  int inFd = in[1];
  auto advance = [&] {
    while (piece < input.size() && (repeat == input[piece].times || input[piece].text.empty())) {
      ++piece;
      repeat = offset = 0;
    }
  };
  advance();
  if (piece == input.size()) {
    result.inputWritten = true;
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  char buffer[64 * 1024];
  while (outOpen || errOpen) {
    pollfd fds[3] = {{inFd, POLLOUT, 0}, {outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (inFd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const std::string& text = input[piece].text;
      ssize_t n = write(inFd, text.data() + offset, text.size() - offset);
      if (n > 0) {
        offset += static_cast<size_t>(n);
        if (offset == text.size()) {
          offset = 0;
          ++repeat;
          advance();
        }
      }
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || piece == input.size()) {
        result.inputWritten = piece == input.size();
        close(inFd);  // all written, or the reader has gone
        inFd = -1;
      }
    }
    for (int k : {1, 2}) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        (k == 1 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        (k == 1 ? outOpen : errOpen) = false;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int wstatus = 0;
  rusage usage{};
  if (wait4(pid, &wstatus, 0, &usage) == pid) {
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.peakRss = static_cast<size_t>(usage.ru_maxrss) * 1024;
  }
  return result;
}

Outcome run(std::string_view text, const fs::path& workDir, Options options = {}) {
  return run(Input{{std::string(text)}}, workDir, options);
}

const std::string kOutFile = "out/internal/perms/perms.go";
const std::string kGenerated = "grantsmith: generated " + kOutFile + " (";
// What a run on a description without Service says.
const std::string kNoRoutes = "WARN: the description holds no routes, so the tables are empty: Api has no \"Service\"\n";

// A description whose registry file is far larger than a write block.
std::string manyRoutes(int n) {
  std::string doc = R"({"Dir": "out", "Api": {"Service": {"Groups": [{"Routes": [)";
  for (int i = 0; i < n; ++i) {
    std::string id = std::to_string(i);
    if (i) doc += ",\n";
    doc += R"({"Method": "get", "Path": "/items/)" + id + R"(", "Handler": "H)" + id +
           R"(", "AtDoc": {"Properties": {"perm": "api:item:)" + id + R"(:read", "summary": "读取条目 )" + id +
           R"("}}, "ResponseType": {"Members": [{"Name": "Secret", "Tag": "`json:\"secret\" perm:\"field:)" + id +
           R"(\"`"}]}})";
  }
  return doc + "]}]}}}";
}

TEST(Faults, FileSizeLimitBelowTheNewLengthKeepsTheEarlierFile) {
  std::string doc = manyRoutes(2000);
  WorkDir normal("normal");
  Outcome full = run(doc, normal.path());
  ASSERT_EQ(full.status, 0) << full.err;
  std::string whole = readFile(normal.path() / kOutFile);
  ASSERT_GT(whole.size(), 3 * 65536u);
  WorkDir previous("previous");
  ASSERT_EQ(run(manyRoutes(300), previous.path()).status, 0);
  const std::string earlier = readFile(previous.path() / kOutFile);

  // The limit is known before the first byte: below the new length, from
  // nothing to one byte short, the run fails and the earlier file stays
  // whole; at the new length it succeeds. With SIGXFSZ ignored by whoever
  // started the run, and with its default action, which would kill it.
  for (bool ignored : {true, false})
  for (rlim_t limit : {rlim_t{0}, rlim_t{4096}, rlim_t{65536}, rlim_t{2 * 65536 + 1000}, rlim_t{whole.size() - 1},
                       rlim_t{whole.size()}}) {
    SCOPED_TRACE("limit " + std::to_string(limit) + (ignored ? ", SIGXFSZ ignored" : ", SIGXFSZ default"));
#ifdef GRANTSMITH_TSAN
    // The thread sanitizer's runtime writes a file of its own before main, so
    // a limit of nothing kills it there, with the signal's default action.
    if (limit == 0 && !ignored) continue;
#endif
    WorkDir work("fsize");
    fs::create_directories(work.path() / "out/internal/perms");
    fs::copy_file(previous.path() / kOutFile, work.path() / kOutFile);
    Options options;
    options.fileSizeLimit = limit;
    options.ignoreFileSizeSignal = ignored;
    Outcome r = run(doc, work.path(), options);
    if (limit == whole.size()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, full.out);
      EXPECT_TRUE(readFile(work.path() / kOutFile) == whole);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "grantsmith: 生成失败: 生成文件失败: write " + kOutFile + ": file too large: the new file is " +
                         std::to_string(whole.size()) + " bytes, above the file-size limit of " +
                         std::to_string(limit) + " bytes\n");
    EXPECT_TRUE(readFile(work.path() / kOutFile) == earlier) << "the earlier file was changed";
  }
}

TEST(Faults, BadInputIsStillReadToItsEnd) {
  // A fault early in the document, or a document without a description,
  // must not cut the host off mid-write.
  std::string filler(kMiB, ' ');
  struct Case {
    Input input;
    std::string err;
  } cases[] = {
      {{{R"({"Dir": "out", "x": [1 2])"}, {filler, 16}, {"}"}},
       "grantsmith: 读取输入失败: invalid character '2' after array element"},
      {{{R"({"Dir": "out", "Api": null, "x": [)"}, {filler, 16}, {"]}"}},
       "grantsmith: 读取输入失败: no API description: the document has no \"Api\" object\n"},
  };
  for (const Case& c : cases) {
    WorkDir work("drain");
    Outcome r = run(c.input, work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_TRUE(r.inputWritten);
    EXPECT_FALSE(fs::exists(work.path() / "out"));
  }
}

TEST(Faults, EndlessInputEndsTheRun) {
  // Once decoding has failed the rest is drained only so long and so much;
  // white space before and after the value only so much. Input that never ends, fast
  // or not at all, still ends the run with the read failure; a valid
  // document is read however slowly it comes, and a file with a trailing
  // blank line is no different from one without.
  const std::string valid = R"({"Dir": "out", "Api": {}})";
  const std::string bad = R"({"Dir": "out", "Api": {}, "x": [1 2]})";
  const std::string badError = "grantsmith: 读取输入失败: invalid character '2' after array element (line 1, column 35)\n";
  const std::string spaceError = "grantsmith: 读取输入失败: more than 64 MiB of white space after the top-level value (line 1, column ";
  std::string block;
  while (block.size() < kMiB) block += "  \t ";
  struct Case {
    const char* name;
    Input input;
    std::string stdinPath;  // standard input instead, as a file of its own
    bool keepOpen = false;  // the pipe stays open, nothing more is written
    int status;
    std::string errStart;
  } cases[] = {
      {"/dev/zero", {}, "/dev/zero", false, 1,
       "grantsmith: 读取输入失败: invalid character U+0000 looking for beginning of value (line 1, column 1)\n"},
      {"a fault, then white space without end", {{bad}, {block, SIZE_MAX}}, "", false, 1, badError},
      {"a fault, then a writer that never closes", {{bad}}, "", true, 1, badError},
      {"a document, then white space without end", {{valid}, {block, SIZE_MAX}}, "", false, 1, spaceError},
      {"a document, then 60 MiB of white space", {{valid}, {block, 60}}, "", false, 0, ""},
      {"white space without end", {{block, SIZE_MAX}}, "", false, 1,
       "grantsmith: 读取输入失败: more than 64 MiB of white space before the top-level value (line 1, column "},
      {"60 MiB of white space, then a document", {{block, 60}, {valid}}, "", false, 0, ""},
  };
  WorkDir normal("normal");
  Outcome reference = run(valid, normal.path());
  ASSERT_EQ(reference.status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir work("endless");
    Options options;
    options.alarmSeconds = 60;
    int held[2] = {-1, -1};
    Input input = c.input;
    if (!c.stdinPath.empty()) {
      options.stdinFd = open(c.stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(options.stdinFd, 0);
    } else if (c.keepOpen) {
      ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
      ASSERT_EQ(write(held[1], bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
      options.stdinFd = held[0];
      input = {};
    }
    Outcome r = run(input, work.path(), options);
    if (options.stdinFd >= 0) close(options.stdinFd);
    if (held[1] >= 0) close(held[1]);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.out, reference.out);
      EXPECT_EQ(r.err, reference.err);
      EXPECT_EQ(readFile(work.path() / kOutFile), readFile(normal.path() / kOutFile));
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
      EXPECT_FALSE(fs::exists(work.path() / "out"));
    }
  }
}

TEST(Faults, ASlowDocumentIsReadWhole) {
  // A pause longer than a failed run's drain, in the middle of a valid
  // document: nothing but a fault bounds the reading.
  std::string doc = manyRoutes(50);
  WorkDir normal("normal");
  Outcome reference = run(doc, normal.path());
  ASSERT_EQ(reference.status, 0) << reference.err;
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([&] {
    size_t half = doc.size() / 2;
    ssize_t first = write(fds[1], doc.data(), half);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ssize_t second = write(fds[1], doc.data() + half, doc.size() - half);
    close(fds[1]);
    EXPECT_EQ(first + second, static_cast<ssize_t>(doc.size()));
  });
  WorkDir work("slow");
  Options options;
  options.alarmSeconds = 60;
  options.stdinFd = fds[0];
  Outcome r = run(Input{}, work.path(), options);
  writer.join();
  close(fds[0]);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, reference.out);
  EXPECT_TRUE(readFile(work.path() / kOutFile) == readFile(normal.path() / kOutFile));
}

TEST(Faults, WriteToFullDevice) {
  WorkDir work("full");
  fs::create_directories(work.path() / "out/internal/perms");
  fs::create_symlink("/dev/full", work.path() / kOutFile);
  const std::pair<std::string, std::string> cases[] = {{R"({"Dir": "out", "Api": {}})", kNoRoutes},
                                                        {manyRoutes(2000), ""}};
  for (const auto& [doc, warnings] : cases) {
    Outcome r = run(doc, work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, warnings + "grantsmith: 生成失败: 生成文件失败: write " + kOutFile + ": no space left on device\n");
    EXPECT_TRUE(fs::is_symlink(work.path() / kOutFile));
  }
}

TEST(Faults, ClosedStandardStreams) {
  // A public route makes a warning for standard error.
  std::string doc = manyRoutes(3);
  std::string routes = R"("Routes": [)";
  doc.insert(doc.find(routes) + routes.size(), R"({"Method": "get", "Path": "/pub", "Handler": "Pub"}, )");
  WorkDir normal("normal");
  Outcome full = run(doc, normal.path());
  ASSERT_EQ(full.status, 0) << full.err;
  ASSERT_NE(full.err, "");
  std::string whole = readFile(normal.path() / kOutFile);

  // The file must not take a closed stream's number and receive the lines;
  // a stream whose reader has gone loses its lines, not the run (the signal
  // for it has its default action when the run starts).
  for (bool broken : {false, true})
  for (std::vector<int> streams : {std::vector<int>{1}, {2}, {1, 2}}) {
    SCOPED_TRACE(std::string(broken ? "broken: " : "closed: ") + std::to_string(streams.front()) +
                 (streams.size() > 1 ? " and 2" : ""));
    WorkDir work("closed");
    Options options;
    (broken ? options.broken : options.closed) = streams;
    Outcome r = run(doc, work.path(), options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(work.path() / kOutFile), whole);
    EXPECT_EQ(r.out, streams.front() == 1 ? "" : full.out);
    EXPECT_EQ(r.err, streams.back() == 2 ? "" : full.err);
  }
}

TEST(Faults, NoDescriptorLeftForTheFile) {
#ifdef GRANTSMITH_SANITIZED
  GTEST_SKIP() << "a dynamically linked binary needs descriptors of its own to load its libraries, "
                  "and the sanitizer runtime spins without them";
#endif
#ifdef GRANTSMITH_EMULATED
  GTEST_SKIP() << "under user-mode emulation the script and the emulator that start the binary need "
                  "descriptors of their own beyond the standard three";
#endif
  // Standard output closed and no descriptor beyond the standard three: the
  // file cannot be opened, and the one there from an earlier run stays as it was.
  WorkDir work("nofile");
  fs::create_directories(work.path() / "out/internal/perms");
  const std::string earlier = "package perms // from an earlier run\n";
  std::ofstream(work.path() / kOutFile, std::ios::binary) << earlier;
  for (std::vector<int> closed : {std::vector<int>{1}, {}}) {
    SCOPED_TRACE(closed.empty() ? "nothing closed" : "standard output closed");
    Options options;
    options.closed = closed;
    options.openFilesLimit = 3;
    Outcome r = run(manyRoutes(3), work.path(), options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "grantsmith: 生成失败: 创建文件失败: open " + kOutFile + ": too many open files\n");
    EXPECT_EQ(readFile(work.path() / kOutFile), earlier);
  }
}

TEST(Faults, OutOfMemory) {
#ifdef GRANTSMITH_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve terabytes of address space: no address-space limit can be set";
#endif
#ifdef GRANTSMITH_EMULATED
  GTEST_SKIP() << "user-mode emulation does not apply an address-space limit (it would bound the emulator)";
#endif
  // Large enough that reading, collection and generation each need tens of
  // MiB; a public route first, so that collection has a warning to hold.
  std::string doc = manyRoutes(50000);
  std::string routes = R"("Routes": [)";
  doc.insert(doc.find(routes) + routes.size(), R"({"Method": "get", "Path": "/pub", "Handler": "Pub"}, )");
  WorkDir normal("normal");
  Outcome full = run(doc, normal.path());
  ASSERT_EQ(full.status, 0) << full.err;
  ASSERT_NE(full.err, "");
  std::string whole = readFile(normal.path() / kOutFile);

  const std::string readFailed = "grantsmith: 读取输入失败: out of memory\n";
  const std::string generateFailed = "grantsmith: 生成失败: out of memory\n";
  // From a limit that stops reading to one under which the run completes,
  // in steps fine enough to land in collection or generation too.
  std::vector<std::string> seen;
  for (rlim_t mib = 8; mib <= 512 && (seen.empty() || seen.back() != "success"); mib += 8) {
    SCOPED_TRACE("address space " + std::to_string(mib) + " MiB");
    WorkDir work("oom");
    Options options;
    options.addressSpaceLimit = mib * kMiB;
    Outcome r = run(doc, work.path(), options);
    if (r.status == 0) {
      EXPECT_EQ(r.out, full.out);
      EXPECT_EQ(r.err, full.err);
      EXPECT_EQ(readFile(work.path() / kOutFile), whole);
      if (seen.empty() || seen.back() != "success") seen.push_back("success");
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "no success line after a failure";
    // The warnings met before the failure stay, whole lines, before its line.
    std::string stage = r.err == readFailed ? "read" : "generate";
    if (stage == "generate") {
      ASSERT_TRUE(r.err.ends_with(generateFailed)) << r.err;
      std::string before = r.err.substr(0, r.err.size() - generateFailed.size());
      EXPECT_TRUE(full.err.starts_with(before) && (before.empty() || before.ends_with('\n'))) << r.err;
    }
    if (stage == "read") {
      EXPECT_TRUE(r.inputWritten) << "the input is read to its end";
      EXPECT_FALSE(fs::exists(work.path() / "out"));
    }
    if (seen.empty() || seen.back() != stage) seen.push_back(stage);
  }
  // Less memory never gets further, and a run that had enough is unchanged.
  EXPECT_EQ(seen, (std::vector<std::string>{"read", "generate", "success"}));
}

TEST(Faults, FaultAtCloseIsAWriteFault) {
#ifdef GRANTSMITH_SANITIZED
  GTEST_SKIP() << "the dynamic loader of a sanitizer build fails when a close fails";
#endif
  // A file system that reports a failed write only at close (NFS, quotas):
  // the run fails as on any write fault, and no success line is printed.
  WorkDir work("close");
  Options options;
  options.closeFails = true;
  Outcome r = run(manyRoutes(3), work.path(), options);
  if (r.status == kNoFilter) GTEST_SKIP() << "no seccomp filter can be installed here";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "grantsmith: 生成失败: 生成文件失败: write " + kOutFile + ": input/output error\n");
}

std::string registryOf(const std::string& doc) {
  WorkDir work("reference");
  Outcome r = run(doc, work.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return readFile(work.path() / kOutFile);
}

TEST(Faults, FileSystemWithoutLocksIsWrittenUnlocked) {
  // Where the file system keeps no locks (an NFS mount without its lock
  // service), the file is written as it was before runs took turns.
  WorkDir work("nolock");
  Options options;
  options.lockFails = true;
  Outcome r = run(manyRoutes(3), work.path(), options);
  if (r.status == kNoFilter) GTEST_SKIP() << "no seccomp filter can be installed here";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(work.path() / kOutFile), registryOf(manyRoutes(3)));
}

TEST(Faults, FullFileSystemKeepsTheEarlierFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  WorkDir work("tmpfs");
  fs::path small = work.path() / "small";
  fs::create_directories(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "mount tmpfs: " << std::strerror(errno);
  }
  struct Unmount {
    const fs::path& at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};

  // Registry files of 33, 100, 167 and 334 KB; the last never fits in 256 KiB,
  // whether the earlier file is small or takes much of the room itself.
  const std::string tooLarge = manyRoutes(1000);
  for (int earlierRoutes : {100, 500}) {
    SCOPED_TRACE("earlier file of " + std::to_string(earlierRoutes) + " routes");
    std::string earlier = registryOf(manyRoutes(earlierRoutes));
    ASSERT_EQ(run(manyRoutes(earlierRoutes), small).status, 0);
    struct stat before {}, after {};
    ASSERT_EQ(stat((small / kOutFile).c_str(), &before), 0);
    Outcome r = run(tooLarge, small);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "grantsmith: 生成失败: 生成文件失败: write " + kOutFile + ": no space left on device\n");
    EXPECT_TRUE(readFile(small / kOutFile) == earlier) << "the earlier file was changed";
    ASSERT_EQ(stat((small / kOutFile).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  // The failures took no room for good, and a shorter file replaces a longer
  // one whole.
  Outcome fits = run(manyRoutes(300), small);
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_TRUE(readFile(small / kOutFile) == registryOf(manyRoutes(300)));
}

// Starts the binary in workDir reading input, both output streams into out.
pid_t start(const fs::path& input, const fs::path& workDir, const fs::path& out) {
  dropInheritedSettings();
  std::string binary = GRANTSMITH_BINARY;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(input.c_str(), O_RDONLY);
    int written = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || written < 0 || dup2(in, 0) < 0 || dup2(written, 1) < 0 || dup2(written, 2) < 0) _exit(126);
    close(in);
    close(written);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    char* argv[] = {binary.data(), nullptr};
    execv(binary.c_str(), argv);
    _exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid) return -1;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

TEST(Faults, ConcurrentRunsTakeTurns) {
  // Two descriptions of different sizes into one Dir at once, the second
  // started a little later from round to round: the file always holds one
  // whole output, never one run's bytes with a hole or the other's tail.
  const std::string docs[2] = {manyRoutes(3000), manyRoutes(700)};
  const std::string waitLine = "grantsmith: waiting for another process to release its lock on " + kOutFile + "\n";
  WorkDir work("turns");
  fs::path runDir = work.path() / "run";
  fs::create_directories(runDir);
  std::string whole[2], line[2];
  fs::path input[2], out[2];
  for (int k : {0, 1}) {
    whole[k] = registryOf(docs[k]);
    line[k] = kGenerated + std::to_string(3 * (k ? 700 : 3000)) + " perms, " + std::to_string(k ? 700 : 3000) +
              " routes, " + std::to_string(k ? 700 : 3000) + " field maps)\n";
    input[k] = work.path() / ("input" + std::to_string(k) + ".json");
    out[k] = work.path() / ("out" + std::to_string(k));
    std::ofstream(input[k], std::ios::binary) << docs[k];
  }
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int first = round % 2;
    pid_t pids[2];
    pids[first] = start(input[first], runDir, out[first]);
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (round / 2 % 15)));
    pids[1 - first] = start(input[1 - first], runDir, out[1 - first]);
    for (int k : {0, 1}) {
      EXPECT_EQ(waitFor(pids[k]), 0);
      // A run that waited a second for the other's turn says so first.
      std::string said = readFile(out[k]);
      EXPECT_TRUE(said == line[k] || said == waitLine + line[k]) << said;
    }
    std::string got = readFile(runDir / kOutFile);
    ASSERT_TRUE(got == whole[0] || got == whole[1]) << got.size() << " bytes, neither output whole";
    // The file is rewritten in place, never replaced: a second link to it
    // sees every run.
    if (round == 0) fs::create_hard_link(runDir / kOutFile, work.path() / "link");
    ASSERT_TRUE(readFile(work.path() / "link") == got);
  }
}

TEST(Faults, AWaitForTheLockIsSaidOnce) {
  // Another process holds the file's lock: a wait of a moment passes in
  // silence; a longer one is said once, with the path, while the file is
  // still untouched, and the run goes on as usual once the lock is free.
  const std::string doc = manyRoutes(3);
  const std::string whole = registryOf(doc), earlier = registryOf(manyRoutes(1));
  const std::string waitLine = "grantsmith: waiting for another process to release its lock on " + kOutFile + "\n";
  const std::string success = kGenerated + "9 perms, 3 routes, 3 field maps)\n";
  WorkDir work("lock");
  fs::path runDir = work.path() / "run", input = work.path() / "input.json", out = work.path() / "out";
  fs::create_directories(runDir / "out/internal/perms");
  std::ofstream(input, std::ios::binary) << doc;
  for (bool long_ : {false, true}) {
    SCOPED_TRACE(long_ ? "held until the run says it waits" : "held for 200 ms");
    std::ofstream(runDir / kOutFile, std::ios::binary | std::ios::trunc) << earlier;
    int held = open((runDir / kOutFile).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    pid_t pid = start(input, runDir, out);
    if (long_) {
      for (int tries = 0; tries < 600 && readFile(out) != waitLine; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_EQ(readFile(out), waitLine);
      int wstatus;
      EXPECT_EQ(waitpid(pid, &wstatus, WNOHANG), 0) << "the run no longer waits";
      EXPECT_TRUE(readFile(runDir / kOutFile) == earlier) << "the file was changed before the lock was taken";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    close(held);
    EXPECT_EQ(waitFor(pid), 0);
    EXPECT_EQ(readFile(out), (long_ ? waitLine : "") + success);
    EXPECT_TRUE(readFile(runDir / kOutFile) == whole);
  }
}

// A file system of the given type on a loop device, in an image below dir:
// mounted at root() unless failure says why not.
class LoopFileSystem {
 public:
  LoopFileSystem(const fs::path& dir, const std::string& type, const char* size) : root_(dir / type) {
    if (geteuid() != 0) {
      failure = "mounting a file system image needs root";
      return;
    }
    if (std::system(("command -v mkfs." + type + " >/dev/null 2>&1").c_str()) != 0) {
      failure = "mkfs." + type + " is not installed (scripts/install-deps.sh test installs it)";
      return;
    }
    fs::path image = dir / (type + ".img");
    fs::create_directories(root_);
    std::string make = "truncate -s " + std::string(size) + " '" + image.string() + "' && mkfs." + type +
                       " -q -f '" + image.string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
      failure = "mkfs." + type + " failed";
      return;
    }
    std::string mount = "mount -o loop '" + image.string() + "' '" + root_.string() + "' 2>&1";
    if (std::system(mount.c_str()) != 0) {
      failure = "cannot mount a " + type + " image on a loop device here";
      return;
    }
    mounted_ = true;
  }
  ~LoopFileSystem() {
    if (mounted_) umount2(root_.c_str(), MNT_DETACH);
  }
  LoopFileSystem(const LoopFileSystem&) = delete;
  LoopFileSystem& operator=(const LoopFileSystem&) = delete;
  const fs::path& root() const { return root_; }

  // Takes all the room with reserved files, then gives back as many 16 KiB
  // ones as make free bytes.
  void fillLeaving(size_t free) {
    fs::path fill = root_ / "fill";
    fs::create_directories(fill);
    std::vector<fs::path> large, small;
    for (auto [size, files] : {std::pair{off_t{4} << 20, &large}, {off_t{16} << 10, &small}}) {
      for (;;) {
        fs::path path = fill / std::to_string(large.size() + small.size());
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        bool taken = fd >= 0 && fallocate(fd, 0, 0, size) == 0;
        if (fd >= 0) close(fd);
        if (!taken) {
          fs::remove(path);
          break;
        }
        files->push_back(path);
      }
    }
    for (size_t given = 0; given < free;) {
      std::vector<fs::path>& files = free - given >= (4 << 20) || small.empty() ? large : small;
      if (files.empty()) break;
      given += &files == &large ? 4 << 20 : 16 << 10;
      fs::remove(files.back());
      files.pop_back();
    }
    sync();
  }

  std::string failure;

 private:
  fs::path root_;
  bool mounted_ = false;
};

// A description whose file has the length of manyRoutes(n)'s, with other
// names in it.
std::string manyRoutesRenamed(int n) {
  std::string doc = manyRoutes(n);
  for (size_t at = 0; (at = doc.find("读取条目", at)) != std::string::npos;) doc.replace(at, 12, "修改条目");
  return doc;
}

TEST(Faults, NearlyFullFileSystemsKeepTheEarlierFile) {
  // Where the new file does not fit, the run fails as on a full disk
  // before it changes a byte: on btrfs, which copies every block it
  // overwrites, when the free space is less than the new file; on XFS
  // when it is less than the growth, or than a reflinked file's shared
  // blocks. Where it fits, the file is rewritten in place.
  struct Case {
    const char* name;
    const char* type;
    std::string earlier, later;  // the descriptions of the file there and the one written
    bool reflinked;              // the earlier file has a reflinked copy beside it
    long freeKiB;                // room left, from the new file's length when relative
    bool relative;
    bool fits;
  };
  const Case cases[] = {
      {"btrfs, 100 KiB free", "btrfs", manyRoutes(3000), manyRoutesRenamed(3000), false, 100, false, false},
      {"btrfs, 64 KiB short of the file", "btrfs", manyRoutes(3000), manyRoutesRenamed(3000), false, -64, true, false},
      {"btrfs, 256 KiB beyond the file", "btrfs", manyRoutes(3000), manyRoutesRenamed(3000), false, 256, true, true},
      {"btrfs, reflinked, 500 KiB free", "btrfs", manyRoutes(3000), manyRoutesRenamed(3000), true, 500, false, false},
      {"xfs, 86 KB of growth, 500 KiB free", "xfs", manyRoutes(3000), manyRoutes(3240), false, 500, false, true},
      {"xfs, 1 MB of growth, 500 KiB free", "xfs", manyRoutes(1000), manyRoutes(4000), false, 500, false, false},
      {"xfs, reflinked, 500 KiB free", "xfs", manyRoutes(3000), manyRoutesRenamed(3000), true, 500, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir work("nearly-full");
    LoopFileSystem loop(work.path(), c.type, "300M");
    if (!loop.failure.empty()) {
      if (std::getenv("CI") && std::string_view(std::getenv("CI")) == "true" && loop.failure.starts_with("mkfs.")) {
        FAIL() << loop.failure << ", and CI=true requires this test to run";
      }
      GTEST_SKIP() << loop.failure;
    }
    const std::string earlier = registryOf(c.earlier), later = registryOf(c.later);
    ASSERT_EQ(run(c.earlier, loop.root()).status, 0);
    fs::path file = loop.root() / kOutFile;
    if (c.reflinked) {
      ASSERT_EQ(std::system(("cp --reflink=always '" + file.string() + "' '" + (loop.root() / "copy").string() + "'").c_str()), 0);
    }
    long freeKiB = c.relative ? static_cast<long>(later.size() / 1024) + c.freeKiB : c.freeKiB;
    loop.fillLeaving(static_cast<size_t>(freeKiB) * 1024);
    struct stat before {}, after {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    Outcome r = run(c.later, loop.root());
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (c.fits) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(readFile(file) == later) << "the file is not the new one";
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "grantsmith: 生成失败: 生成文件失败: write " + kOutFile + ": no space left on device\n");
      EXPECT_TRUE(readFile(file) == earlier) << "the earlier file was changed";
    }
  }
}

// ---- Nesting at the limit of 10 000 levels, the top-level object included.

// Byte offset of the opening bracket that first reaches `level` (documents
// here hold no brackets inside strings).
size_t offsetOfLevel(std::string_view doc, int level) {
  int depth = 0;
  for (size_t i = 0; i < doc.size(); ++i) {
    if (doc[i] == '{' || doc[i] == '[') {
      if (++depth == level) return i;
    } else if (doc[i] == '}' || doc[i] == ']') {
      --depth;
    }
  }
  return std::string_view::npos;
}

std::string nestedArrays(int count) { return std::string(count, '[') + std::string(count, ']'); }

std::string nestedObjects(int count) {
  std::string doc;
  for (int i = 1; i < count; ++i) doc += R"({"a": )";
  doc += "{}";
  return doc + std::string(count - 1, '}');
}

TEST(Nesting, DepthLimitThroughBinary) {
  // Levels above the nested value: the top-level object, or the whole path
  // down to a route (top, Api, Service, Groups, group, Routes, route).
  const std::string routeBefore = R"({"Dir": "out", "Api": {"Service": {"Groups": [{"Routes": [{"Deep": )";
  const std::string routeAfter = R"(, "Method": "get", "Path": "/p", "Handler": "H", "AtDoc": {"Properties": {"perm": "p"}}}]}]}}})";
  struct Case {
    const char* name;
    std::string before, after;
    int levelsAbove;
    std::string (*nest)(int);
    const char* counts;  // what a successful run prints after "generated PATH ("
  };
  const Case cases[] = {
      {"arrays in a skipped member", R"({"Dir": "out", "Api": {}, "x": )", "}", 1, nestedArrays, "0 perms, 0 routes, 0 field maps)"},
      {"objects in a skipped member", R"({"Dir": "out", "Api": {}, "x": )", "}", 1, nestedObjects, "0 perms, 0 routes, 0 field maps)"},
      {"arrays in a route", routeBefore, routeAfter, 7, nestedArrays, "1 perms, 1 routes, 0 field maps)"},
      {"objects in a route", routeBefore, routeAfter, 7, nestedObjects, "1 perms, 1 routes, 0 field maps)"},
  };
  for (const Case& c : cases) {
    for (int levels : {10000, 10001}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(levels) + " levels");
      std::string doc = c.before + c.nest(levels - c.levelsAbove) + c.after;
      ASSERT_EQ(offsetOfLevel(doc, levels + 1), std::string::npos);
      ASSERT_NE(offsetOfLevel(doc, levels), std::string::npos);
      WorkDir work("nesting");
      Outcome r = run(doc, work.path());
      if (levels == 10000) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.levelsAbove == 1 ? kNoRoutes : "");
        EXPECT_EQ(r.out, kGenerated + c.counts + "\n");
        EXPECT_TRUE(fs::is_regular_file(work.path() / kOutFile));
      } else {
        std::string column = std::to_string(offsetOfLevel(doc, levels) + 1);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "grantsmith: 读取输入失败: nesting deeper than 10000 levels (line 1, column " + column + ")\n");
        EXPECT_TRUE(fs::is_empty(work.path())) << "a rejected input writes nothing";
      }
    }
  }
}

// ---- Start-up that needs no more than a small program does.

TEST(StartUp, SixteenKibibytesOfStack) {
#ifdef GRANTSMITH_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtimes need far more stack than this";
#endif
  // As much stack as a Go program needs: the reader lives on the heap, and
  // nesting is followed on a stack of its own.
  const std::string docs[] = {R"({"Dir": "out", "Api": {}})", manyRoutes(200),
                              R"({"Dir": "out", "Api": {}, "x": )" + nestedArrays(9999) + "}"};
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc.substr(0, 40));
    WorkDir normal("normal");
    Outcome full = run(doc, normal.path());
    ASSERT_EQ(full.status, 0) << full.err;
    WorkDir work("stack");
    Options options;
    options.stackLimit = 16 * 1024;
    Outcome r = run(doc, work.path(), options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, full.out);
    EXPECT_TRUE(readFile(work.path() / kOutFile) == readFile(normal.path() / kOutFile));
  }
}

TEST(StartUp, SoftDescriptorLimitIsRaisedToTheHardOne) {
#ifdef GRANTSMITH_SANITIZED
  GTEST_SKIP() << "a dynamically linked binary needs descriptors before main to load its libraries";
#endif
#ifdef GRANTSMITH_EMULATED
  GTEST_SKIP() << "under user-mode emulation the script and the emulator that start the binary need "
                  "descriptors of their own before the binary can raise the limit";
#endif
  // A soft limit of 3 leaves no number for the file; the hard one does, and
  // the run takes it at start-up as a Go program's runtime does.
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max <= 8) GTEST_SKIP() << "the hard descriptor limit is too low";
  WorkDir normal("normal");
  Outcome full = run(manyRoutes(3), normal.path());
  ASSERT_EQ(full.status, 0) << full.err;
  WorkDir work("soft");
  Options options;
  options.openFilesSoftLimit = 3;
  Outcome r = run(manyRoutes(3), work.path(), options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, full.out);
  EXPECT_EQ(readFile(work.path() / kOutFile), readFile(normal.path() / kOutFile));
}

TEST(Faults, MillionPropertiesWithinTheMemoryTarget) {
#ifdef GRANTSMITH_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve terabytes of address space: no address-space limit can be set";
#endif
  // A route whose Properties holds a million entries, run with no more
  // address space than the memory target (1.25 x input + 16 MiB): only perm
  // and summary are kept, the other entries checked and dropped.
  std::string doc = R"({"Dir": "out", "Api": {"Service": {"Groups": [{"Routes": [{"Method": "get", "Path": "/p", )"
                    R"("Handler": "H", "AtDoc": {"Properties": {"perm": "api:p")";
  for (int i = 0; i < 1000000; ++i) doc += ", \"k" + std::to_string(i) + "\": \"v\"";
  doc += R"(, "summary": "名"}}}]}]}}})";
  WorkDir work("properties");
  Options options;
  options.addressSpaceLimit = 16 * kMiB + doc.size() + doc.size() / 4;
  Outcome r = run(doc, work.path(), options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kGenerated + "2 perms, 1 routes, 0 field maps)\n");
  EXPECT_NE(readFile(work.path() / kOutFile).find(R"({Code: "api:p", Name: "名"})"), std::string::npos);
}

// ---- Big inputs streamed through a pipe; peak memory bounded by the input.

void expectBoundedMemory(const Outcome& r, size_t inputSize) {
  size_t bound = inputSize + inputSize / 2 + 64 * kMiB;
  std::printf("peak RSS %zu MiB for %zu MiB of input (bound %zu MiB)\n", r.peakRss / kMiB, inputSize / kMiB,
              bound / kMiB);
  EXPECT_LE(r.peakRss, bound) << "peak RSS " << r.peakRss / kMiB << " MiB for " << inputSize / kMiB
                              << " MiB of input";
}

TEST(Big, GigabyteOfWhiteSpace) {
  WorkDir small("small");
  Outcome reference = run(R"({"Dir": "out", "Api": {}})", small.path());
  ASSERT_EQ(reference.status, 0) << reference.err;

  std::string block;
  while (block.size() < kMiB) block += " \t\r\n";
  Input input{{R"({"Dir": "out", "Api": {})"}, {block, 1024 / kScale}, {"}\n"}};
  WorkDir work("space");
  Outcome r = run(input, work.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, reference.err);
  EXPECT_EQ(r.out, reference.out);
  EXPECT_EQ(readFile(work.path() / kOutFile), readFile(small.path() / kOutFile));
  expectBoundedMemory(r, sizeOf(input));
}

TEST(Big, HugeStringInSkippedMember) {
  WorkDir small("small");
  Outcome reference = run(R"({"Dir": "out", "Api": {}})", small.path());
  ASSERT_EQ(reference.status, 0) << reference.err;

  std::string block;
  while (block.size() < kMiB) block += "权限 abc \\\" \\u00e9 ";
  Input input{{R"({"Dir": "out", "Api": {}, "Big": ")"}, {block, 200 / kScale}, {R"("})"}};
  WorkDir work("skipped");
  Outcome r = run(input, work.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, reference.err);
  EXPECT_EQ(r.out, reference.out);
  EXPECT_EQ(readFile(work.path() / kOutFile), readFile(small.path() / kOutFile));
  expectBoundedMemory(r, sizeOf(input));
}

TEST(Big, HugeSummary) {
  auto describe = [](std::vector<Piece> summary) {
    Input input{{R"({"Dir": "out", "Api": {"Service": {"Groups": [{"Routes": [{"Method": "get", "Path": "/p", )"
                 R"("Handler": "H", "AtDoc": {"Properties": {"perm": "api:p", "summary": ")"}};
    input.insert(input.end(), summary.begin(), summary.end());
    input.push_back({R"("}}}]}]}}})"});
    return input;
  };
  WorkDir small("small");
  Outcome reference = run(describe({{"MARK"}}), small.path());
  ASSERT_EQ(reference.status, 0) << reference.err;
  std::string expected = readFile(small.path() / kOutFile);
  size_t mark = expected.find("\"MARK\"");
  ASSERT_NE(mark, std::string::npos);

  std::string block;
  while (block.size() < kMiB) block += "读取权限 abc ";
  size_t times = 200 / kScale;
  Input input = describe({{block, times}});
  WorkDir work("summary");
  Outcome r = run(input, work.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, reference.out);

  // The file is the small one with the summary in place of MARK.
  std::string got = readFile(work.path() / kOutFile);
  size_t tail = expected.size() - mark - 6;
  ASSERT_EQ(got.size(), mark + 2 + block.size() * times + tail);
  EXPECT_EQ(got.compare(0, mark + 1, expected, 0, mark + 1), 0);
  for (size_t i = 0; i < times; ++i) {
    ASSERT_EQ(got.compare(mark + 1 + i * block.size(), block.size(), block), 0) << "block " << i;
  }
  EXPECT_EQ(got.compare(got.size() - tail - 1, tail + 1, expected, mark + 5, tail + 1), 0);
  expectBoundedMemory(r, sizeOf(input));
}

}  // namespace
