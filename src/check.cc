#include "check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "generate.h"
#include "line_diff.h"
#include "out_buffer.h"

namespace {

constexpr std::string_view kReadFailed = "读取文件失败";

// The file's bytes; nullopt when it does not exist. A directory, device or
// FIFO is no registry file (and a FIFO would wait for a writer or take
// another reader's bytes): those fail. So does a symbolic link in its place:
// what differs is shown, and a link planted in a checkout (to a key, a
// token) would otherwise show another file's lines in a CI log.
std::variant<std::optional<std::string>, Error> readRegistry(const std::string& outFile) {
  // A NUL byte would cut the path short at the system call.
  if (outFile.find('\0') != std::string::npos) return wrap(kReadFailed, systemError("open", outFile, EINVAL));
  int fd = ::open(outFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return std::nullopt;
    struct stat st;
    if (err == ELOOP && ::lstat(outFile.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return wrap(kReadFailed, Error{"open " + outFile + ": a symbolic link, which a check does not follow", 0, nullptr});
    }
    return wrap(kReadFailed, systemError("open", outFile, err));
  }
  struct stat st;
  int err = ::fstat(fd, &st) != 0 ? errno : 0;
  if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
  if (err == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    return wrap(kReadFailed, Error{"read " + outFile + ": not a regular file", 0, nullptr});
  }
  std::string text;
  if (err == 0) text.reserve(static_cast<size_t>(st.st_size));
  char block[64 * 1024];
  while (err == 0) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n > 0) {
      text.append(block, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      err = errno;
    }
  }
  ::close(fd);
  if (err != 0) return wrap(kReadFailed, systemError("read", outFile, err));
  return std::optional<std::string>(std::move(text));
}

}  // namespace

std::variant<bool, Error> checkRegistry(const collectResult& result, std::string_view dir, std::string_view rendered) {
  std::string outFile = registryFilePath(dir);
  auto read = readRegistry(outFile);
  if (auto* err = std::get_if<Error>(&read)) return std::move(*err);
  const std::optional<std::string>& onDisk = std::get<std::optional<std::string>>(read);
  if (onDisk && *onDisk == rendered) {
    writeAll(STDOUT_FILENO, "grantsmith: " + outFile + " is up to date " + registryCounts(result) + "\n");
    return true;
  }

  std::string report = "grantsmith: " + outFile;
  report += onDisk ? " is not up to date: the description gives other lines\n" : " is missing\n";
  report += "--- " + (onDisk ? outFile : std::string("/dev/null")) + "\n";
  report += "+++ " + outFile + " (from the description)\n";
  LineDiff diff = diffLines(onDisk ? std::string_view(*onDisk) : std::string_view(), rendered);
  report += diff.hunks;
  if (diff.hiddenLines > 0) {
    report += "grantsmith: " + std::to_string(diff.hiddenLines) + " more lines of the difference not shown\n";
  }
  report += "grantsmith: to regenerate it, run grantsmith the same way without GRANTSMITH_CHECK\n";
  writeAll(STDERR_FILENO, report);
  return false;
}
