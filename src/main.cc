// grantsmith: reads an API description on stdin, writes the permission registry.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <variant>

#include "byte_source.h"
#include "check.h"
#include "collect.h"
#include "generate.h"
#include "input.h"
#include "out_buffer.h"
#include "settings.h"
#include "usage_text.h"

namespace {

constexpr std::string_view kReadFailed = "读取输入失败";
constexpr std::string_view kGenerateFailed = "生成失败";

constexpr std::string_view kTerminal =
    "grantsmith: the API description is read from standard input, which is a terminal; "
    "run grantsmith < description.json, or see grantsmith --help\n";

// The failure line for running out of memory in each stage, built before it
// can be needed: reporting must not allocate.
constexpr std::string_view kReadOutOfMemory = "grantsmith: 读取输入失败: out of memory\n";
constexpr std::string_view kGenerateOutOfMemory = "grantsmith: 生成失败: out of memory\n";

std::atomic<bool> reading{true};

// The warnings collection has buffered but not yet written: they precede a
// failure on standard error, an out-of-memory one included.
OutBuffer warnings{STDERR_FILENO, {}, 0};

// Every message has been written with write(2), so nothing is left to flush;
// the model and the result go with the process rather than being freed one
// allocation at a time, which on large descriptions costs more than writing.
[[noreturn]] void endRun(int status) { _exit(status); }

[[noreturn]] void failWith(std::string_view prefix, const Error& err) {
  std::string message = "grantsmith: ";
  message += prefix;
  message += ": ";
  message += errorText(err);
  message += '\n';
  writeAll(STDERR_FILENO, message);
  endRun(1);
}

// The new-handler, also called by the arena's allocations: an allocation that
// failed ends the run with the stage's failure line. While reading, the rest
// of the input is consumed first, as for any other reading fault.
void outOfMemory() {
  if (reading.load()) {
    discardInput(STDIN_FILENO);
    writeAll(STDERR_FILENO, kReadOutOfMemory);
  } else {
    writeAll(STDERR_FILENO, warnings.pending);
    writeAll(STDERR_FILENO, kGenerateOutOfMemory);
  }
  endRun(1);
}

// The usage, and the import path a run would use.
std::string helpText(const ImportPathSetting& importPath) {
  std::string text(kUsage);
  text += "\nImport path in use: ";
  if (importPath.fault) {
    text += "none, a run fails: ";
    text += errorText(*importPath.fault);
    text += '\n';
    return text;
  }
  text += importPath.path;
  text += importPath.fromEnvironment ? " (from " : " (built in; ";
  text += kImportPathVariable;
  text += importPath.fromEnvironment ? ")\n" : " is not set)\n";
  return text;
}

// A standard stream that was closed is opened on /dev/null, so that no file
// the run opens can take its number (and a success line land in the
// registry file). Where /dev/null cannot be opened, a path-only descriptor of
// the root holds the number: reads and writes on it fail like on a closed one.
void openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lower numbers are open, so the lowest free one is fd itself.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) opened = ::open("/", O_PATH);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      ::close(opened);
    }
  }
}

// Lifts the soft limit on open descriptors to the hard one, as a Go program's
// runtime does at start-up: a host that lowered only the soft limit still
// leaves room for the registry file.
void raiseOpenFilesLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  raiseOpenFilesLimit();
  openClosedStandardStreams();
  // Past the file-size limit a write then fails with EFBIG, reported like any
  // other write fault, rather than the signal killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader that went away loses the lines meant for it, as a closed stream
  // does; the registry file is still written and the status still tells.
  std::signal(SIGPIPE, SIG_IGN);
  std::set_new_handler(outOfMemory);
  const RunSettings settings = runSettings(readEnvironment());

  if (argc == 2) {
    std::string_view arg = argv[1];
    if (arg == "--version") {
      writeAll(STDOUT_FILENO, "grantsmith " GRANTSMITH_VERSION "\n");
      endRun(0);
    }
    if (arg == "--help" || arg == "-h") {
      writeAll(STDOUT_FILENO, helpText(settings.importPath));
      endRun(0);
    }
  }
  // Nobody types a description in: say how to run it instead of waiting.
  if (isatty(STDIN_FILENO)) {
    writeAll(STDERR_FILENO, kTerminal);
    endRun(2);
  }

  // An unusable setting (a value that may not go into the import line, a
  // layout that is not one) fails the run whatever the input holds; the host
  // still writes the whole document.
  if (settings.fault) {
    discardInput(STDIN_FILENO);
    failWith(kGenerateFailed, *settings.fault);
  }

  auto input = readInput();
  if (auto* err = std::get_if<Error>(&input)) failWith(kReadFailed, *err);
  reading.store(false);
  const PluginInput& model = std::get<PluginInput>(input);
  collectResult result = collect(model, warnings);
  std::string_view dir = settings.dir ? *settings.dir : model.Dir;
  const std::string_view importPath = settings.importPath.path;
  const Layout layout = settings.layout.layout;
  bool upToDate = true;
  if (settings.check) {
    auto checked = checkRegistry(result, dir, renderRegistry(result, importPath, layout));
    if (auto* err = std::get_if<Error>(&checked)) failWith(kGenerateFailed, *err);
    upToDate = std::get<bool>(checked);
  }
  // Before anything is written, and after a check has shown what differs.
  if (settings.strict && warnings.messages > 0) failWith(kGenerateFailed, strictFailure(warnings.messages));
  if (settings.check) endRun(upToDate ? 0 : 1);
  if (auto err = generate(result, dir, importPath, layout)) failWith(kGenerateFailed, *err);
  endRun(0);
}
