// Tells a container by its first bytes, as the file source announces it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dsys {

enum class ContainerKind {
  Unknown,
  Avi,
  Wave,
  Mpeg1System,
  Mpeg1Video,
  MpegAudio,
  QuickTime,
  Mpeg2Program,
};

// Enough bytes to see past an ID3 tag's header and a pack header.
constexpr std::size_t kSniffBytes = 4096;

ContainerKind SniffContainer(const std::uint8_t* data, std::size_t size);

}  // namespace dsys
