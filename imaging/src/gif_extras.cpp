// Loop extension, lookup tables, raw file helpers, exhaustive palette mapping.
#include <imaging/gif_reader.h>
#include <imaging/gif_writer.h>

#include <cstdlib>
#include <cstring>

bool WriteGifLoopExtension(tag_GifStream& stream) {
  static const BYTE kLoop[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                 'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
  return GifPutBytes(stream, kLoop, sizeof kLoop);
}

void CopyLookupTable(BYTE* target, const BYTE* source) { std::memcpy(target, source, 256); }

// The flag travels with the map, so a copy of an unfilled table still reads as unfilled.
void CopyLookupTableWithFlag(tag_LookupTable& target, const tag_LookupTable& source) {
  std::memcpy(target.map, source.map, 256);
  target.filled = source.filled;
}

// Applies a first and b second: a[3] = 7 and b[7] = 200 give out[3] = 200. The temporary array
// lets out be the same table as a or b.
void ComposeLookupTables(const BYTE* a, const BYTE* b, BYTE* out) {
  BYTE result[256];
  for (int i = 0; i < 256; ++i) result[i] = b[a[i]];
  std::memcpy(out, result, 256);
}

// Only the area common to both planes is written. A pixel is read before its own position is
// written, so source and target may be the same plane.
void ApplyLookupTable(const BYTE* table, const tag_BytePlane& source, tag_BytePlane& target) {
  const int w = source.width < target.width ? source.width : target.width;
  const int h = source.height < target.height ? source.height : target.height;
  for (int y = 0; y < h; ++y) {
    const BYTE* in = source.data + static_cast<std::size_t>(y) * source.stride;
    BYTE* out = target.data + static_cast<std::size_t>(y) * target.stride;
    for (int x = 0; x < w; ++x) out[x] = table[in[x]];
  }
}

// e = pixels / 256 is kept as the exact fraction (sums are scaled by 256), so
// planes of fewer than 256 pixels neither divide by zero nor loop for ever.
void BuildEqualisationTable(const tag_BytePlane& plane, tag_LookupTable& table) {
  unsigned long long histogram[256] = {0};
  for (int y = 0; y < plane.height; ++y) {
    const BYTE* row = plane.data + static_cast<std::size_t>(y) * plane.stride;
    for (int x = 0; x < plane.width; ++x) ++histogram[row[x]];
  }
  // An empty plane gives 0 pixels, which keeps the division below from running; the map then
  // becomes zero throughout.
  const unsigned long long pixels =
      plane.width > 0 && plane.height > 0 ? static_cast<unsigned long long>(plane.width) * plane.height : 0;
  unsigned long long s = 0;  // running sum x 256
  unsigned long long level = 0;
  for (int v = 0; v < 256; ++v) {
    const unsigned long long before = level;
    s += histogram[v] * 256;
    // level rises by one for each 1/256 of the pixels, and the remainder stays in s for the next
    // value. With 512 pixels, half of value 0 and half of value 1, level goes to 128 and then 256,
    // so the map gets 64, 192 and then 255. An s equal to pixels waits for the next value.
    if (pixels > 0 && s > pixels) {
      const unsigned long long f = s / pixels;
      s -= f * pixels;
      level += f;
    }
    // A value is mapped to the middle of the levels it spans, not to either end.
    const unsigned long long middle = (before + level) / 2;
    table.map[v] = static_cast<BYTE>(middle > 255 ? 255 : middle);
  }
  table.filled = 1;
}

void FillIdentityTable(tag_LookupTable& table) {
  for (int i = 0; i < 256; ++i) table.map[i] = static_cast<BYTE>(i);
  table.filled = 1;
}

void FillInverseTable(tag_LookupTable& table) {
  for (int i = 0; i < 256; ++i) table.map[i] = static_cast<BYTE>(255 - i);
  table.filled = 1;
}

// The size is found by seeking to the end, and the buffer is set up only once the size is known
// and the file is rewound. A short read counts as failure and leaves end at start, so partial data
// does not look valid.
bool ReadIntoBuffer(const char* path, tag_GifBuffer& buffer) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0 && InitGifBuffer(buffer, static_cast<std::size_t>(size));
  if (ok) {
    ok = ReadBytes(f, buffer.start, static_cast<std::size_t>(size)) == static_cast<std::size_t>(size);
    buffer.end = ok ? buffer.start + size : buffer.start;
  }
  std::fclose(f);
  return ok;
}

std::size_t ReadBytes(std::FILE* file, void* target, std::size_t count) {
  return std::fread(target, 1, count, file);
}

std::size_t WriteBytes(std::FILE* file, const void* source, std::size_t count) {
  return std::fwrite(source, 1, count, file);
}

// Rows lie seek bytes apart in the file but are packed in memory. Two rows of length 3 with a seek
// of 1 take file bytes 0 to 2 and 4 to 6. No seek follows the last row, so the file is left right
// behind its data.
bool ReadStrided(std::FILE* file, BYTE* target, int rows, int length, long seek) {
  for (int r = 0; r < rows; ++r) {
    if (std::fread(target + static_cast<std::size_t>(r) * length, 1, static_cast<std::size_t>(length), file) !=
        static_cast<std::size_t>(length))
      return false;
    if (r + 1 < rows && seek != 0 && std::fseek(file, seek, SEEK_CUR) != 0) return false;
  }
  return true;
}

// Here the gaps are in memory and the file gets packed rows. A negative step writes bottom-up,
// with source at the row to be written first.
bool WriteStrided(std::FILE* file, const BYTE* source, int rows, int length, long step) {
  for (int r = 0; r < rows; ++r)
    if (std::fwrite(source + static_cast<long>(r) * step, 1, static_cast<std::size_t>(length), file) !=
        static_cast<std::size_t>(length))
      return false;
  return true;
}

// Reads pairs of offset and length as one continuous stream and keeps the place in list between
// calls. With chunks (100, 4) and (200, 10), a read of 6 takes 4 bytes at 100 and 2 at 200, and
// the next call goes on at 202.
std::size_t ReadChunks(std::FILE* file, tag_ChunkList& list, BYTE* target, std::size_t count) {
  if (!list.started) {
    list.started = true;
    list.current = 0;
    list.leftInChunk = list.chunks.empty() ? 0 : list.chunks[0].second;
    list.nextOffset = list.chunks.empty() ? 0 : list.chunks[0].first;
  }
  std::size_t done = 0;
  while (done < count && list.current < list.chunks.size()) {
    // Also passes over chunks of zero or negative length.
    if (list.leftInChunk <= 0) {
      if (++list.current >= list.chunks.size()) break;
      list.leftInChunk = list.chunks[list.current].second;
      list.nextOffset = list.chunks[list.current].first;
      continue;
    }
    std::size_t want = count - done;
    if (want > static_cast<std::size_t>(list.leftInChunk)) want = static_cast<std::size_t>(list.leftInChunk);
    // Seeking before each piece makes the result independent of where other code has left the file
    // position.
    if (std::fseek(file, list.nextOffset, SEEK_SET) != 0) break;
    const std::size_t got = std::fread(target + done, 1, want, file);
    done += got;
    list.leftInChunk -= static_cast<long>(got);
    list.nextOffset += static_cast<long>(got);
    // The counters already include the partial piece, so a later call resumes right after it.
    if (got < want) break;
  }
  return done;
}

// Compares the full squared distances, so it can choose another index than the tree search, which
// cuts distances to whole numbers. As in MapPixels, the cache must hold palette indexes on entry.
void MapPixelsExhaustive(const tag_BytePlane& red, const tag_BytePlane& green, const tag_BytePlane& blue,
                         tag_ColourHash& cache, const BYTE* pr, const BYTE* pg, const BYTE* pb,
                         tag_BytePlane& indexes) {
  bool caching = true;
  for (int y = 0; y < red.height; ++y) {
    const BYTE* r = red.data + static_cast<std::size_t>(y) * red.stride;
    const BYTE* g = green.data + static_cast<std::size_t>(y) * green.stride;
    const BYTE* b = blue.data + static_cast<std::size_t>(y) * blue.stride;
    BYTE* out = indexes.data + static_cast<std::size_t>(y) * indexes.stride;
    for (int x = 0; x < red.width; ++x) {
      int slot = 0;
      if (CGifWriter::LookupColour(cache, r[x], g[x], b[x], &slot) == CGifWriter::kPresent) {
        out[x] = static_cast<BYTE>(cache.slots[slot].value);
        continue;
      }
      int best = 0, bestDistance = 0x7fffffff;
      for (int i = 0; i < 256; ++i) {
        const int dr = r[x] - pr[i], dg = g[x] - pg[i], db = b[x] - pb[i];
        const int d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among equally near or duplicate colours.
        if (d < bestDistance) {
          bestDistance = d;
          best = i;
        }
      }
      if (caching && !CGifWriter::CacheColour(cache, r[x], g[x], b[x], static_cast<DWORD>(best))) caching = false;
      out[x] = static_cast<BYTE>(best);
    }
  }
}

// Pairs lie flat in the array and are left out when their first number is 0: {5, 2, 0, 9} prints
// just "5 2".
void PrintPairs(const int* pairs, int pairCount, std::FILE* out) {
  for (int i = 0; i < pairCount; ++i)
    if (pairs[2 * i] != 0) std::fprintf(out, "%d %d\n", pairs[2 * i], pairs[2 * i + 1]);
}
