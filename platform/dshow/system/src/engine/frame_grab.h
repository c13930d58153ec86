// Stream facts and still frames of a media file, for the media detector.
#pragma once

#include "byte_source.h"
#include "decoders.h"
#include "demuxer.h"
#include "rgb_image.h"

#include <memory>
#include <string>
#include <vector>

namespace dsys {

class FrameGrabber {
 public:
  // errno-like code, or EINVAL when the file is not media.
  int Open(const std::string& path);
  const std::vector<StreamInfo>& Streams() const { return demux_->Streams(); }

  // A packed DIB: BITMAPINFOHEADER (40 bytes) then width x height 24-bit
  // bottom-up rows without padding, of the frame whose display interval holds `time`.
  bool GrabDib(int stream, std::int64_t time, int width, int height, std::vector<std::uint8_t>* dib);

 private:
  bool OpenDecoder(int stream);

  FileByteSource file_;
  std::unique_ptr<Demuxer> demux_;
  VideoDecoder decoder_;
  int decoderStream_ = -1;
  ImageConverter convert_;
};

// Writes a 24-bit BMP file from the packed DIB above (rows padded to 4 bytes in the file).
bool WriteBmpFile(const std::string& path, const std::vector<std::uint8_t>& dib);

void PutDibHeader(std::uint8_t* at, int width, int height, int bits, std::uint32_t imageSize);

}  // namespace dsys
