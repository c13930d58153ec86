/*
 * Reads a regular file by absolute position: Open takes hold of one descriptor, and Read repeats
 * pread until the request is filled or the file ends.
 */
#include "byte_source.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dsys {

FileByteSource::~FileByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

int FileByteSource::Open(const std::string& path) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno ? errno : EIO;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // st starts zeroed, so a failed fstat ends up as EINVAL.
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  fd_ = fd;
  size_ = st.st_size;
  return 0;
}

int FileByteSource::Read(std::int64_t position, std::uint8_t* buffer, int length) {
  if (fd_ < 0 || position < 0 || length < 0) return -1;
  int done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd_, buffer + done, std::size_t(length - done), position + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the error are still returned; -1 means that nothing was read.
      return done > 0 ? done : -1;
    }
    if (got == 0) break;
    done += int(got);
  }
  return done;
}

}  // namespace dsys
