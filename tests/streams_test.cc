// Every form of standard stream a host may hand over, through the real
// binary: standard input as a pipe (blocking or not), a UNIX socket, a FIFO,
// a regular file or /dev/null, written fast, slowly or a byte at a time, the
// process stopped and signalled meanwhile; standard output and error as
// non-blocking pipes read slowly. Each run must match the run from a regular
// file byte for byte: the registry file, standard output and standard error.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "test_env.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using test_files::readFile;

// The last four are descriptors that poll(2) never reports readable, while
// read(2) on them fails at once.
enum class Stdin { Pipe, NonBlockingPipe, Socket, Fifo, File, DevNull, WriteOnlyPipe, ListeningTcp, ListeningUnix, Epoll };

// How the test writes the document to a pipe, socket or FIFO.
struct Feed {
  size_t chunk = 1 << 16;              // bytes per write
  std::chrono::microseconds pause{0};  // after each write
  bool interrupt = false;  // the child stopped, continued and sent SIGWINCH between writes
  bool reset = false;      // a socket closed with data unread: the child's read fails
};

// How the test reads the child's standard output and error.
struct Drain {
  bool nonBlocking = false;  // O_NONBLOCK on the child's ends
  bool fullFirst = false;    // both pipes filled before the child starts
  size_t holdOut = 0;        // standard output unread until this many lines of standard error
  size_t chunk = 1 << 16;    // bytes per read
  std::chrono::microseconds pause{0};
};

struct Outcome {
  std::string out, err, file;  // file: the registry file, if written
  int status = -1;
  size_t filler = 0;  // bytes of each pipe filled in first, not in out and err
};

const std::string kOutFile = "out/internal/perms/perms.go";

// routes routes, every publicEvery-th of them without a permission code.
std::string describe(int routes, int publicEvery) {
  std::string doc = R"({"Dir": "out", "Api": {"Service": {"Groups": [{"Routes": [)";
  for (int i = 0; i < routes; ++i) {
    std::string id = std::to_string(i);
    if (i) doc += ",\n";
    doc += R"({"Method": "get", "Path": "/items/)" + id + R"(", "Handler": "H)" + id + R"(", "AtDoc": {"Properties": {)";
    if (i % publicEvery != 0) doc += R"("perm": "api:item:)" + id + R"(:read", )";
    doc += R"("summary": "读取条目 )" + id + R"("}}, "ResponseType": {"Members": [{"Name": "Secret", "Tag": )" +
           R"("`json:\"secret\" perm:\"field:)" + id + R"(\"`"}]}})";
  }
  return doc + "]}]}}}\n";
}

void writeAllOf(int fd, std::string_view text, const Feed& feed, pid_t child) {
  int written = 0;
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), std::min(feed.chunk, text.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the child has gone; its outcome tells why
    }
    text.remove_prefix(static_cast<size_t>(n));
    if (feed.interrupt) {
      if (++written % 8 == 0) {
        kill(child, SIGSTOP);
        std::this_thread::sleep_for(1ms);
        kill(child, SIGCONT);
      }
      kill(child, SIGWINCH);
      kill(child, SIGCHLD);
    }
    if (feed.pause > 0us) std::this_thread::sleep_for(feed.pause);
  }
}

class Runner {
 public:
  Runner() : work_(fs::temp_directory_path() / ("grantsmith-streams-" + std::to_string(getpid()))) {
    std::signal(SIGPIPE, SIG_IGN);
    dropInheritedSettings();
  }
  ~Runner() { fs::remove_all(work_); }

  Outcome run(std::string_view doc, Stdin kind, Feed feed = {}, Drain drain = {}) {
    fs::remove_all(work_);
    fs::create_directories(work_ / "cwd");
    Outcome result;
    int childIn = -1, feedEnd = -1;
    if (!openStdin(doc, kind, childIn, feedEnd)) {
      ADD_FAILURE() << "setting up standard input: " << std::strerror(errno);
      return result;
    }
    if (feed.reset) {
      // Data the child never reads, left in its peer's queue at the close.
      EXPECT_EQ(write(childIn, "x", 1), 1);
    }
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return result;
    }
    if (drain.nonBlocking) {
      fcntl(out[1], F_SETFL, O_NONBLOCK);
      fcntl(err[1], F_SETFL, O_NONBLOCK);
    }
    if (drain.fullFirst) {
      std::string filler(1 << 20, '.');
      ssize_t n = write(out[1], filler.data(), filler.size());
      EXPECT_GT(n, 0);
      EXPECT_EQ(write(err[1], filler.data(), static_cast<size_t>(n)), n) << "pipes of different sizes";
      result.filler = static_cast<size_t>(n);
    }
    std::string binary = GRANTSMITH_BINARY;
    fs::path cwd = work_ / "cwd";
    pid_t pid = fork();
    if (pid == 0) {
      dup2(childIn, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      std::signal(SIGPIPE, SIG_DFL);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      char* argv[] = {binary.data(), nullptr};
      execv(binary.c_str(), argv);
      _exit(127);
    }
    close(childIn);
    close(out[1]);
    close(err[1]);
    std::thread feeder;
    if (feedEnd >= 0) {
      feeder = std::thread([&, feedEnd] {
        writeAllOf(feedEnd, doc, feed, pid);
        close(feedEnd);
      });
    }
    readOutputs(out[0], err[0], drain, result);
    for (std::string* text : {&result.out, &result.err}) {
      EXPECT_EQ(text->substr(0, result.filler), std::string(result.filler, '.'));
      text->erase(0, result.filler);
    }
    if (feeder.joinable()) feeder.join();
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid) {
      result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    if (fs::exists(cwd / kOutFile)) result.file = readFile(cwd / kOutFile);
    return result;
  }

 private:
  bool openStdin(std::string_view doc, Stdin kind, int& childIn, int& feedEnd) {
    int fds[2];
    switch (kind) {
      case Stdin::Pipe:
      case Stdin::NonBlockingPipe:
      case Stdin::WriteOnlyPipe:
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        childIn = kind == Stdin::WriteOnlyPipe ? fds[1] : fds[0];
        feedEnd = kind == Stdin::WriteOnlyPipe ? -1 : fds[1];
        if (kind == Stdin::WriteOnlyPipe) close(fds[0]);
        if (kind == Stdin::NonBlockingPipe) return fcntl(childIn, F_SETFL, O_NONBLOCK) == 0;
        return true;
      case Stdin::Socket:
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
        childIn = fds[0];
        feedEnd = fds[1];
        return true;
      case Stdin::Fifo: {
        fs::path fifo = work_ / "fifo";
        if (mkfifo(fifo.c_str(), 0600) != 0) return false;
        // Opened without blocking, then made blocking as a host would hand it over.
        childIn = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        feedEnd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        return childIn >= 0 && feedEnd >= 0 && fcntl(childIn, F_SETFL, 0) == 0;
      }
      case Stdin::File: {
        fs::path file = work_ / "input.json";
        std::ofstream(file, std::ios::binary) << doc;
        childIn = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        return childIn >= 0;
      }
      case Stdin::DevNull:
        childIn = open("/dev/null", O_RDONLY | O_CLOEXEC);
        return childIn >= 0;
      case Stdin::ListeningTcp: {
        childIn = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return childIn >= 0 && bind(childIn, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               listen(childIn, 1) == 0;
      }
      case Stdin::ListeningUnix: {
        childIn = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = (work_ / "socket").string();
        if (path.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        return childIn >= 0 && bind(childIn, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               listen(childIn, 1) == 0;
      }
      case Stdin::Epoll:
        childIn = epoll_create1(EPOLL_CLOEXEC);
        return childIn >= 0;
    }
    return false;
  }

  static void readOutputs(int outFd, int errFd, const Drain& drain, Outcome& result) {
    std::string buffer(drain.chunk, '\0');
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
      bool outHeld = errOpen && static_cast<size_t>(std::count(result.err.begin(), result.err.end(), '\n')) < drain.holdOut;
      pollfd fds[2] = {{outOpen && !outHeld ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int k : {0, 1}) {
        if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(fds[k].fd, buffer.data(), buffer.size());
        if (n > 0) {
          (k == 0 ? result.out : result.err).append(buffer.data(), static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          (k == 0 ? outOpen : errOpen) = false;
        }
      }
      if (drain.pause > 0us) std::this_thread::sleep_for(drain.pause);
    }
    close(outFd);
    close(errFd);
  }

  fs::path work_;
};

void expectSame(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.status, want.status) << got.err.substr(0, 300);
  EXPECT_TRUE(got.out == want.out) << "stdout: " << got.out.substr(0, 300);
  EXPECT_TRUE(got.err == want.err) << "stderr: " << got.err.size() << " bytes, want " << want.err.size();
  EXPECT_TRUE(got.file == want.file) << "registry file: " << got.file.size() << " bytes, want " << want.file.size();
}

TEST(Streams, EveryFormOfStandardInput) {
  std::string doc = describe(300, 7);
  Runner runner;
  Outcome reference = runner.run(doc, Stdin::File);
  ASSERT_EQ(reference.status, 0) << reference.err;
  ASSERT_NE(reference.err, "");
  ASSERT_NE(reference.file, "");

  struct Case {
    const char* name;
    Stdin kind;
    Feed feed;
  };
  const Case cases[] = {
      {"pipe", Stdin::Pipe, {}},
      {"pipe, a byte at a time", Stdin::Pipe, {.chunk = 1}},
      {"non-blocking pipe, slowly", Stdin::NonBlockingPipe, {.chunk = 4096, .pause = 2ms}},
      {"non-blocking pipe, a byte at a time", Stdin::NonBlockingPipe, {.chunk = 1}},
      {"pipe, stopped and signalled", Stdin::Pipe, {.chunk = 2048, .pause = 200us, .interrupt = true}},
      {"socket", Stdin::Socket, {}},
      {"socket, slowly", Stdin::Socket, {.chunk = 1000, .pause = 1ms}},
      {"FIFO", Stdin::Fifo, {}},
      {"FIFO, a byte at a time", Stdin::Fifo, {.chunk = 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectSame(runner.run(doc, c.kind, c.feed), reference);
  }
}

TEST(Streams, StandardInputWithoutADocument) {
  struct Case {
    const char* name;
    Stdin kind;
    Feed feed;
    std::string err;
    bool wholeDocument = false;  // with a reset: the fault comes after all of it
  };
  const Case cases[] = {
      {"/dev/null", Stdin::DevNull, {},
       "standard input holds no JSON value (the description is read from standard input; arguments are "
       "ignored): unexpected end of input (line 1, column 1)"},
      {"the write end of a pipe", Stdin::WriteOnlyPipe, {}, "read /dev/stdin: bad file descriptor"},
      {"a socket reset after half the document", Stdin::Socket, {.chunk = 1000, .reset = true},
       "read /dev/stdin: connection reset by peer"},
      {"a socket reset after the whole document", Stdin::Socket, {.chunk = 1000, .reset = true},
       "read /dev/stdin: connection reset by peer", true},
      // Where a run once waited for ever: each fails at its first read.
      {"a listening TCP socket", Stdin::ListeningTcp, {}, "read /dev/stdin: transport endpoint is not connected"},
      {"a listening UNIX socket", Stdin::ListeningUnix, {}, "read /dev/stdin: invalid argument"},
      {"an epoll descriptor", Stdin::Epoll, {}, "read /dev/stdin: invalid argument"},
  };
  Runner runner;
  std::string doc = describe(300, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool cut = c.feed.reset && !c.wholeDocument;
    Outcome r = runner.run(cut ? std::string_view(doc).substr(0, doc.size() / 2) : doc, c.kind, c.feed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "grantsmith: 读取输入失败: " + c.err + "\n");
    EXPECT_EQ(r.file, "");
  }
}

TEST(Streams, NonBlockingOutputWithASlowReader) {
  // 40 000 warnings on standard error (20 000 public routes, each with a
  // tagged field), far more than a pipe holds, and the success line on
  // standard output, whose pipe is full when it comes.
  std::string doc = describe(20000, 1);
  Runner runner;
  Outcome reference = runner.run(doc, Stdin::File);
  ASSERT_EQ(reference.status, 0) << reference.err;
  ASSERT_EQ(std::count(reference.err.begin(), reference.err.end(), '\n'), 40000);

  Outcome slow = runner.run(doc, Stdin::Pipe, {}, {.nonBlocking = true, .fullFirst = true, .holdOut = 40000, .chunk = 16384, .pause = 1ms});
  expectSame(slow, reference);
  EXPECT_EQ(std::count(slow.err.begin(), slow.err.end(), '\n'), 40000);
}

}  // namespace
