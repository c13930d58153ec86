/*
 * Builds a whole AVI file in memory and then writes it to disk in one go. Chunks nest through
 * pairs of Open and Close: Open leaves a zero size field, and Close fills it in once the contents
 * are known, so an inner chunk must be closed before the one around it. The header lists come
 * first, then the frame data, whose offsets are gathered on the way and written out as the
 * trailing index.
 */
#include "test_avi_writer.h"

#include <fstream>

namespace fixture {
namespace {

struct Buf {
  std::vector<std::uint8_t> b;
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
  }
  void U16(std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
  }
  void Tag(const char* t) { b.insert(b.end(), t, t + 4); }
  void Bytes(const std::vector<std::uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
  // Returns the position just past the size field, so a list's type tag, written next, counts
  // towards the list's size.
  std::size_t Open(const char* tag) {
    Tag(tag);
    U32(0);
    return b.size();
  }
  // The size is taken before padding: 5 bytes of contents store 5 and then gain one zero byte,
  // which counts only in the enclosing chunk.
  void Close(std::size_t at) {
    const std::uint32_t size = std::uint32_t(b.size() - at);
    for (int i = 0; i < 4; ++i) b[at - 4 + i] = std::uint8_t(size >> (8 * i));
    if (b.size() & 1) b.push_back(0);
  }
};

}  // namespace

bool WriteTestAvi(const std::string& path, const std::vector<std::uint8_t>& format, std::uint32_t fourcc,
                  std::int64_t frameDuration, int width, int height, const std::vector<AviFrame>& frames) {
  Buf o;
  const std::size_t riff = o.Open("RIFF");
  o.Tag("AVI ");
  const std::size_t hdrl = o.Open("LIST");
  o.Tag("hdrl");
  const std::size_t avih = o.Open("avih");
  o.U32(std::uint32_t(frameDuration / 10));
  o.U32(0);
  o.U32(0);
  o.U32(0x10);
  o.U32(std::uint32_t(frames.size()));
  o.U32(0);
  o.U32(1);
  o.U32(0);
  o.U32(std::uint32_t(width));
  o.U32(std::uint32_t(height));
  for (int i = 0; i < 4; ++i) o.U32(0);
  o.Close(avih);
  const std::size_t strl = o.Open("LIST");
  o.Tag("strl");
  const std::size_t strh = o.Open("strh");
  o.Tag("vids");
  o.U32(fourcc);
  o.U32(0);
  o.U16(0);
  o.U16(0);
  o.U32(0);
  // Rate divided by scale gives frames per second: a duration of 333333 yields about 30, and 33333
  // microseconds in the avih field.
  o.U32(std::uint32_t(frameDuration));
  o.U32(10000000);
  o.U32(0);
  o.U32(std::uint32_t(frames.size()));
  o.U32(0);
  o.U32(0xFFFFFFFFu);
  o.U32(0);
  o.U16(0);
  o.U16(0);
  o.U16(std::uint16_t(width));
  o.U16(std::uint16_t(height));
  o.Close(strh);
  const std::size_t strf = o.Open("strf");
  o.Bytes(format);
  o.Close(strf);
  o.Close(strl);
  o.Close(hdrl);
  const std::size_t movi = o.Open("LIST");
  // Index offsets count from the movi tag itself, so the first frame's offset is 4.
  const std::size_t moviTag = o.b.size();
  o.Tag("movi");
  std::vector<std::pair<std::uint32_t, std::uint32_t>> index;
  for (const AviFrame& f : frames) {
    index.emplace_back(std::uint32_t(o.b.size() - moviTag), std::uint32_t(f.bytes.size()));
    const std::size_t c = o.Open("00dc");
    o.Bytes(f.bytes);
    o.Close(c);
  }
  o.Close(movi);
  const std::size_t idx = o.Open("idx1");
  for (std::size_t i = 0; i < frames.size(); ++i) {
    o.Tag("00dc");
    o.U32(frames[i].key ? 0x10 : 0);
    o.U32(index[i].first);
    o.U32(index[i].second);
  }
  o.Close(idx);
  o.Close(riff);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(o.b.data()), std::streamsize(o.b.size()));
  return bool(out);
}

}  // namespace fixture
