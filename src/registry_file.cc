#include "registry_file.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "out_buffer.h"

namespace {

Error writeFault(const RegistryFile& file, int code) {
  return wrap("生成文件失败", systemError("write", file.path, code));
}

// Waits until no other run holds the file: concurrent runs into one
// directory take turns, and each leaves one whole file. The lock goes with
// the descriptor when it is closed. A run that has waited a while says so,
// once: a build that seems to hang then shows what it waits for. The wait
// is a few tries a second until then, and one blocking call after.
// A file system that keeps no locks (an NFS mount without its lock service)
// is written unlocked, as before runs took turns.
int lockFile(int fd, std::string_view path) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point notice = Clock::now() + std::chrono::milliseconds(kLockNoticeMilliseconds);
  bool noticed = false;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd, noticed ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (Clock::now() >= notice) {
      std::string line = "grantsmith: waiting for another process to release its lock on ";
      line += path;
      line += '\n';
      writeAll(STDERR_FILENO, line);
      noticed = true;
      continue;
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(16)) pause *= 2;
  }
}

// File systems that copy every block they overwrite, so that rewriting a
// file in place needs as much free space as the new file takes, not only
// its growth. Space reserved for a file does not cover that: their writes
// can fail part way although the reservation succeeded.
bool overwritesTakeNewSpace(int64_t type) {
  constexpr int64_t kBtrfs = 0x9123683e;
  constexpr int64_t kBcachefs = 0xca451a4e;
  constexpr int64_t kZfs = 0x2fc12fc1;
  return type == kBtrfs || type == kBcachefs || type == kZfs;
}

// 0 when there is room to overwrite the file with length bytes, or where
// that is not known; ENOSPC when a copying file system has less free space
// than the new file takes, counted in whole blocks.
int checkCopyingRoom(int fd, size_t length) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0 || !overwritesTakeNewSpace(static_cast<int64_t>(fs.f_type)) || fs.f_bsize <= 0) {
    return 0;
  }
  uint64_t blockSize = static_cast<uint64_t>(fs.f_bsize);
  uint64_t blocks = length / blockSize + (length % blockSize != 0);
  return blocks > static_cast<uint64_t>(fs.f_bavail) ? ENOSPC : 0;
}

// Whether the file shares any of its blocks in [0, end) with another file:
// a copy made by reflink, as cp makes one by default where it can.
bool sharesBlocks(int fd, off_t end) {
  constexpr unsigned kExtents = 32;
  alignas(fiemap) char buffer[sizeof(fiemap) + kExtents * sizeof(fiemap_extent)];
  auto* map = reinterpret_cast<fiemap*>(buffer);
  uint64_t start = 0;
  while (start < static_cast<uint64_t>(end)) {
    std::memset(buffer, 0, sizeof buffer);
    map->fm_start = start;
    map->fm_length = static_cast<uint64_t>(end) - start;
    map->fm_extent_count = kExtents;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) return false;
    uint64_t from = start;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      if (extent.fe_flags & FIEMAP_EXTENT_SHARED) return true;
      if (extent.fe_flags & FIEMAP_EXTENT_LAST) return false;
      start = extent.fe_logical + extent.fe_length;
    }
    if (start <= from) return false;
  }
  return false;
}

// Shared blocks are copied when first overwritten, which takes new space
// even where other blocks are overwritten where they lie (XFS): the part to
// be overwritten is unshared first, so that a full device fails here and
// leaves the file as it was. Only a file that shares blocks: on a nearly
// full XFS, unsharing a range reserves room for all of it.
int unshareOverwritten(int fd, off_t size, size_t length) {
  off_t end = std::min(size, static_cast<off_t>(length));
  if (end <= 0 || !sharesBlocks(fd, end)) return 0;
  int rc;
  while ((rc = ::fallocate(fd, FALLOC_FL_UNSHARE_RANGE | FALLOC_FL_KEEP_SIZE, 0, end)) != 0 && errno == EINTR) {
  }
  if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  return 0;
}

// Reserves the space for the bytes beyond the earlier file, so that a full
// device fails here and leaves the file as it was. Only that part: the
// earlier file's blocks are overwritten where they lie, and asking for them
// again fails on a nearly full XFS although the new bytes fit. Only the
// space is reserved, not the size. Where the file system cannot reserve,
// the writes meet a full device as they go.
int reserveGrowth(int fd, off_t size, size_t length) {
  if (static_cast<off_t>(length) <= size) return 0;
  int rc;
  while ((rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, size, static_cast<off_t>(length) - size)) != 0 &&
         errno == EINTR) {
  }
  if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  return 0;
}

// Writes bytes at the end of the new bytes in place; 0 or the errno.
int place(RegistryFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(file.fd, bytes.data(), bytes.size(), static_cast<off_t>(file.placed));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    file.placed += static_cast<size_t>(n);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Everything that can fail before a byte is changed, then the first
// changes: the NUL at offset 0, and a longer earlier file cut to length.
std::optional<Error> prepare(RegistryFile& file) {
  struct stat st;
  if (::fstat(file.fd, &st) != 0) return writeFault(file, errno);
  // A device or FIFO is written as it stands.
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  file.inPlace = true;
  // Past the limit a write fails part way; the limit can be known before.
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && file.length > limit.rlim_cur) {
    Error fault = systemError("write", file.path, EFBIG);
    fault.cause = std::make_shared<const Error>(
        Error{"the new file is " + std::to_string(file.length) + " bytes, above the file-size limit of " +
                  std::to_string(limit.rlim_cur) + " bytes",
              0, nullptr});
    return wrap("生成文件失败", std::move(fault));
  }
  if (int err = checkCopyingRoom(file.fd, file.length)) return writeFault(file, err);
  if (int err = unshareOverwritten(file.fd, st.st_size, file.length)) return writeFault(file, err);
  if (int err = reserveGrowth(file.fd, st.st_size, file.length)) return writeFault(file, err);
  // From here on, until closeRegistryFile writes the first byte, Go refuses
  // the file whatever else it holds.
  if (file.length > 0) {
    if (int err = place(file, std::string_view("\0", 1))) return writeFault(file, err);
  }
  if (st.st_size > static_cast<off_t>(file.length)) {
    int rc;
    while ((rc = ::ftruncate(file.fd, static_cast<off_t>(file.length))) != 0 && errno == EINTR) {
    }
    if (rc != 0) return writeFault(file, errno);
  }
  return std::nullopt;
}

// After a fault: the file ends where the new bytes do, so that no byte of
// the earlier file follows them. Where even that fails, the NUL in front
// still keeps the file from compiling.
void cutAtPlaced(const RegistryFile& file) {
  while (::ftruncate(file.fd, static_cast<off_t>(file.placed)) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::variant<RegistryFile, Error> openRegistryFile(std::string path, size_t length) {
  RegistryFile file;
  file.path = std::move(path);
  file.length = length;
  // Opened without truncation: the file is changed only once it is this
  // run's alone and there is room for the new bytes.
  file.fd = ::open(file.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (file.fd < 0) return wrap("创建文件失败", systemError("open", file.path, errno));
  if (int err = lockFile(file.fd, file.path)) {
    ::close(file.fd);
    return wrap("创建文件失败", systemError("lock", file.path, err));
  }
  if (auto fault = prepare(file)) {
    if (file.placed > 0) cutAtPlaced(file);
    ::close(file.fd);
    return *fault;
  }
  return file;
}

void writeRegistryFile(RegistryFile& file, std::string_view bytes) {
  size_t at = file.handed;
  file.handed += bytes.size();
  // Past the counted length the file would end elsewhere than counted.
  if (file.writeError != 0 || bytes.empty() || file.handed > file.length) return;
  if (!file.inPlace) {
    file.writeError = writeAll(file.fd, bytes);
    return;
  }
  if (at == 0) {
    file.firstByte = bytes[0];
    bytes.remove_prefix(1);
  }
  file.writeError = place(file, bytes);
}

std::optional<Error> closeRegistryFile(RegistryFile& file) {
  std::optional<Error> fault;
  if (file.writeError != 0) {
    fault = writeFault(file, file.writeError);
  } else if (file.handed != file.length) {
    fault = wrap("生成文件失败", Error{"write " + file.path, 0,
                                       std::make_shared<const Error>(Error{
                                           "rendered " + std::to_string(file.handed) + " bytes where " +
                                               std::to_string(file.length) + " were counted",
                                           0, nullptr})});
  } else if (file.inPlace && file.length > 0) {
    int rc;
    while ((rc = static_cast<int>(::pwrite(file.fd, &file.firstByte, 1, 0))) < 0 && errno == EINTR) {
    }
    if (rc != 1) fault = writeFault(file, rc < 0 ? errno : EIO);
  }
  if (fault && file.inPlace) cutAtPlaced(file);
  int fd = std::exchange(file.fd, -1);
  if (fault) {
    ::close(fd);
    return fault;
  }
  // Some file systems report a failed write only here.
  if (::close(fd) != 0) return writeFault(file, errno);
  return std::nullopt;
}
