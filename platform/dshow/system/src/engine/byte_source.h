// Random-access bytes the demuxer reads: a file, or the graph's async reader.
#pragma once

#include <cstdint>
#include <string>

namespace dsys {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Bytes read (0 at the end), or a negative value on a read error.
  virtual int Read(std::int64_t position, std::uint8_t* buffer, int length) = 0;
  // Total length, or a negative value when it is not known.
  virtual std::int64_t Size() = 0;
};

class FileByteSource : public ByteSource {
 public:
  FileByteSource() = default;
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  // errno of the failure, 0 on success; directories are refused.
  int Open(const std::string& path);
  int Read(std::int64_t position, std::uint8_t* buffer, int length) override;
  std::int64_t Size() override { return size_; }

 private:
  int fd_ = -1;
  std::int64_t size_ = -1;
};

}  // namespace dsys
