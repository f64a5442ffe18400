// Writing the registry file in place: the same file (inode, mode, owner,
// links), no temporary copy and no rename, locked against other runs, and
// changed in an order that leaves, whenever a run fails or is killed, the
// earlier file, the new one, or a file that Go refuses to compile; never a
// mix of the two that compiles.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "error.h"

// How long a run waits for another's lock before it says that it waits.
inline constexpr int kLockNoticeMilliseconds = 1000;

struct RegistryFile {
  int fd = -1;
  std::string path;
  size_t length = 0;     // the new file's length, counted before it was opened
  size_t handed = 0;     // bytes of the new file handed to writeRegistryFile so far
  // A regular file is written by offset: a NUL byte, which Go refuses, in
  // place of the first byte until every other byte is in place. A device or
  // FIFO is written as a stream, as it stands.
  bool inPlace = false;
  size_t placed = 0;     // in place: the file holds the new bytes [0, placed), offset 0 its NUL
  char firstByte = 0;    // in place: the new file's first byte, written last
  int writeError = 0;    // errno of the first failed write; nothing is written after it
};

// Opens path (creating it when missing, never truncating it), waits for its
// lock, saying so on standard error after kLockNoticeMilliseconds, and makes
// it ready for a new file of length bytes: checks the file-size limit and,
// where overwriting takes new space, the free space, and reserves the growth
// beyond the earlier file. Fails, with the file as it was, as "创建文件失败"
// (open, lock) or "生成文件失败" (no room, the limit).
std::variant<RegistryFile, Error> openRegistryFile(std::string path, size_t length);

// Writes the next bytes of the new file; a failure is kept for
// closeRegistryFile, and nothing is written after it or past the counted
// length.
void writeRegistryFile(RegistryFile& file, std::string_view bytes);

// Puts the first byte in place once all the counted bytes were written, and
// closes the file, checking the close. Otherwise (a failed write, more or
// fewer bytes than counted) cuts the file where the new bytes end, keeping
// the NUL in front, closes it and returns "生成文件失败".
std::optional<Error> closeRegistryFile(RegistryFile& file);
