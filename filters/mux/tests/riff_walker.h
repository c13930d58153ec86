// An independent check of a RIFF file's structure: chunk starts even, list sizes
// adding up, RIFF size = file size - 8, every idx1 entry pointing at a chunk with
// its id and length.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

struct RiffChunkInfo {
  std::string path;  // e.g. "RIFF:AVI /LIST:hdrl/avih"
  std::string id;
  uint64_t offset;   // of the chunk header
  uint32_t size;
};

struct RiffReport {
  std::vector<std::string> errors;
  std::vector<RiffChunkInfo> chunks;
  uint64_t moviOffset = 0;  // of the "movi" FOURCC
  std::vector<uint8_t> avih, firstStrh, secondStrh, firstStrf, secondStrf;
  // The offset counts from the "movi" FOURCC, not from the start of the file, so the first chunk
  // of the movi list has offset 4.
  struct IndexEntry { std::string id; uint32_t flags, offset, length; };
  std::vector<IndexEntry> index;
};

inline uint32_t RiffLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Recurses into each LIST. The two counters are passed by reference so that "first" and "second"
// stream headers are counted over the whole file, although each stream has its own list.
inline void RiffWalkList(const std::vector<uint8_t>& f, uint64_t start, uint64_t end, const std::string& path,
                         RiffReport& r, int& strhSeen, int& strfSeen) {
  uint64_t pos = start;
  while (pos < end) {
    if (pos & 1) r.errors.push_back("chunk at odd offset " + std::to_string(pos) + " in " + path);
    if (pos + 8 > end) { r.errors.push_back("truncated chunk header in " + path); return; }
    std::string id(reinterpret_cast<const char*>(&f[pos]), 4);
    uint32_t size = RiffLe32(&f[pos + 4]);
    // The sum is 64-bit, so a huge size cannot wrap round and pass. The walk of this list ends
    // here because the next chunk's position is unknown; the parent list still goes on.
    if (pos + 8 + size > end) { r.errors.push_back("chunk " + id + " overruns its list " + path); return; }
    r.chunks.push_back({path + "/" + id, id, pos, size});
    if (id == "LIST") {
      std::string type(reinterpret_cast<const char*>(&f[pos + 8]), 4);
      if (type == "movi") r.moviOffset = pos + 8;
      // A list's size includes its four type bytes. A LIST at 12 with size 100 has children from
      // 24 up to 120.
      RiffWalkList(f, pos + 12, pos + 8 + size, path + "/LIST:" + type, r, strhSeen, strfSeen);
    } else {
      std::vector<uint8_t> body(f.begin() + pos + 8, f.begin() + pos + 8 + size);
      if (id == "avih") r.avih = body;
      // Any stream header after the second replaces secondStrh.
      if (id == "strh") (strhSeen++ == 0 ? r.firstStrh : r.secondStrh) = body;
      if (id == "strf") (strfSeen++ == 0 ? r.firstStrf : r.secondStrf) = body;
      if (id == "idx1") {
        for (uint32_t i = 0; i + 16 <= size; i += 16) {
          const uint8_t* e = &body[i];
          r.index.push_back({std::string(reinterpret_cast<const char*>(e), 4), RiffLe32(e + 4), RiffLe32(e + 8),
                             RiffLe32(e + 12)});
        }
      }
    }
    // The size leaves out the pad byte: a chunk of 5 bytes advances 8 + 5 + 1 = 14.
    pos += 8 + size + (size & 1);
  }
  if (pos != end) r.errors.push_back("list " + path + " sizes do not add up");
}

inline RiffReport WalkRiff(const std::vector<uint8_t>& f) {
  RiffReport r;
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0) {
    r.errors.push_back("no RIFF header");
    return r;
  }
  if (RiffLe32(&f[4]) != f.size() - 8) r.errors.push_back("RIFF size is not file size - 8");
  int strh = 0, strf = 0;
  RiffWalkList(f, 12, f.size(), "RIFF:" + std::string(reinterpret_cast<const char*>(&f[8]), 4), r, strh, strf);
  std::map<uint64_t, const RiffChunkInfo*> byOffset;
  // The map points into r.chunks, so no chunk may be added from here on.
  for (const auto& c : r.chunks) byOffset[c.offset] = &c;
  // Entries are checked only after the walk, when moviOffset and every chunk are known.
  for (const auto& e : r.index) {
    auto it = byOffset.find(r.moviOffset + e.offset);
    if (it == byOffset.end())
      r.errors.push_back("index entry " + e.id + " points at no chunk");
    else if (it->second->id != e.id || it->second->size != e.length)
      r.errors.push_back("index entry " + e.id + " disagrees with its chunk");
  }
  return r;
}
