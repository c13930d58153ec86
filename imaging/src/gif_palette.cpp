// Colour histogram, precision reduction and median cut of the GIF palette.
#include <imaging/gif_writer.h>

#include <cstdlib>
#include <cstring>

namespace {

// Products are computed once, so a hash costs three lookups and two additions.
struct HashTables {
  int r[256], g[256], b[256];
  HashTables() {
    for (int v = 0; v < 255; ++v) {
      r[v] = 33023 * v;
      g[v] = 30013 * v;
      b[v] = 27011 * v;
    }
    // The last entry is left 0, so 255 hashes like 0; the key still tells them apart.
    r[255] = g[255] = b[255] = 0;
  }
};
const HashTables kHash;

// Red sits in bits 8 to 15 of a key, green in 16 to 23 and blue in 24 to 31. A key of 0 marks a
// free slot, so even black needs a key that is not 0.
inline int KeyRed(DWORD key) { return static_cast<int>((key >> 8) & 0xFF); }
inline int KeyGreen(DWORD key) { return static_cast<int>((key >> 16) & 0xFF); }
inline int KeyBlue(DWORD key) { return static_cast<int>((key >> 24) & 0xFF); }

// A run of neighbouring colours in the compacted table, with the number of pixels they cover
// together.
struct Box {
  int first;
  int count;
  long long pixels;
};

}  // namespace

// Releases the old table first, so hash must be initialised on entry. The slot count is a power of
// two because LookupColour masks with it, and calloc leaves the slots free. On failure slots is
// null.
bool CGifWriter::NewColourHash(tag_ColourHash& hash, int log2Slots) {
  FreeColourHash(hash);
  int slots = 1 << log2Slots;
  hash.slots = static_cast<tag_ColourSlot*>(std::calloc(static_cast<std::size_t>(slots), sizeof(tag_ColourSlot)));
  if (!hash.slots) return false;
  hash.slotCount = slots;
  hash.occupied = 0;
  return true;
}

void CGifWriter::FreeColourHash(tag_ColourHash& hash) {
  std::free(hash.slots);
  hash = tag_ColourHash{};
}

// Empties the table but keeps its memory, so it can be refilled without a new allocation.
void CGifWriter::ResetColourHash(tag_ColourHash& hash) {
  if (hash.slots) std::memset(hash.slots, 0, sizeof(tag_ColourSlot) * static_cast<std::size_t>(hash.slotCount));
  hash.occupied = 0;
}

// The sum reaches about 22.9 million at most and is not negative, so it fits an int and the
// remainder taken in LookupColour stays positive or zero.
int CGifWriter::ColourHashValue(int r, int g, int b) { return kHash.r[r] + kHash.g[g] + kHash.b[b]; }

// Double hashing: the step is odd and the slot count a power of two, so n probes visit every slot
// once. With 16 slots the colour (1, 0, 0) hashes to 33023, starts at 15 with step 17 and first
// looks at slot 0. For an absent colour slot is where it can be inserted; for a full table slot is
// not set.
CGifWriter::LookupResult CGifWriter::LookupColour(const tag_ColourHash& hash, int r, int g, int b, int* slot) {
  const int n = hash.slotCount;
  const int h = ColourHashValue(r, g, b);
  const DWORD key = ColourKey(r, g, b);
  int s = h & (n - 1);
  const int step = (h % (n - 1)) * 2 + 1;
  for (int probe = 0; probe < n; ++probe) {
    s = (s + step) & (n - 1);
    if (hash.slots[s].key == 0) {
      *slot = s;
      return kAbsent;
    }
    if (hash.slots[s].key == key) {
      *slot = s;
      return kPresent;
    }
  }
  return kFull;
}

// The slot must come from a lookup that reported the colour absent, with no other insertion in
// between; otherwise a used slot may be overwritten.
void CGifWriter::InsertColour(tag_ColourHash& hash, int slot, DWORD key, DWORD value) {
  hash.slots[slot].key = key;
  hash.slots[slot].value = value;
  ++hash.occupied;
}

void CGifWriter::SetColourCount(tag_ColourHash& hash, int slot, DWORD value) { hash.slots[slot].value = value; }

// Fails only when the colour is new and no slot is free; a colour already present can still be
// updated.
bool CGifWriter::CacheColour(tag_ColourHash& hash, int r, int g, int b, DWORD value) {
  int slot = 0;
  switch (LookupColour(hash, r, g, b, &slot)) {
    case kAbsent: InsertColour(hash, slot, ColourKey(r, g, b), value); return true;
    case kPresent: SetColourCount(hash, slot, value); return true;
    default: return false;
  }
}

// On failure the table holds the counts up to the pixel that did not fit, so it has to be reset
// before another attempt.
bool CGifWriter::BuildHistogram(const tag_BytePlane& red, const tag_BytePlane& green, const tag_BytePlane& blue,
                                tag_ColourHash& hash) {
  for (int y = 0; y < red.height; ++y) {
    const BYTE* r = red.data + static_cast<std::size_t>(y) * red.stride;
    const BYTE* g = green.data + static_cast<std::size_t>(y) * green.stride;
    const BYTE* b = blue.data + static_cast<std::size_t>(y) * blue.stride;
    for (int x = 0; x < red.width; ++x) {
      int slot = 0;
      switch (LookupColour(hash, r[x], g[x], b[x], &slot)) {
        case kPresent: SetColourCount(hash, slot, hash.slots[slot].value + 1); break;
        case kAbsent: InsertColour(hash, slot, ColourKey(r[x], g[x], b[x]), 1); break;
        default: return false;
      }
    }
  }
  return true;
}

// Moves the used slots to the front for MedianCut. That breaks the probe sequences, so the table
// cannot be searched again until it is reset. The write position does not pass the read position,
// so no unread slot is lost.
int CGifWriter::CompactColourHash(tag_ColourHash& hash) {
  int n = 0;
  for (int s = 0; s < hash.slotCount; ++s)
    if (hash.slots[s].key != 0) hash.slots[n++] = hash.slots[s];
  return n;
}

static void RescalePlanes(tag_BytePlane& red, tag_BytePlane& green, tag_BytePlane& blue, int multiplier, int addend,
                          int divisor) {
  tag_BytePlane* planes[3] = {&red, &green, &blue};
  for (tag_BytePlane* p : planes)
    for (int y = 0; y < p->height; ++y) {
      BYTE* row = p->data + static_cast<std::size_t>(y) * p->stride;
      for (int x = 0; x < p->width; ++x) row[x] = static_cast<BYTE>((row[x] * multiplier + addend) / divisor);
    }
}

// Lowers the precision of the planes themselves until their colours fit the table, then builds the
// palette. The caller's pixels are changed, so later mapping has to use these planes.
bool CGifWriter::ReduceColours(tag_BytePlane& red, tag_BytePlane& green, tag_BytePlane& blue, tag_ColourHash& hash,
                               BYTE* paletteRed, BYTE* paletteGreen, BYTE* paletteBlue) {
  int g = 255;
  for (;;) {
    ResetColourHash(hash);
    if (BuildHistogram(red, green, blue, hash)) break;
    // The largest level goes 255, 127, 63 and so on. In the first step a value of 200 becomes (200
    // * 127 + 127) / 255 = 100.
    const int h = g >> 1;
    RescalePlanes(red, green, blue, h, h, g);
    g = h;
    if (g == 0) return false;  // cannot happen: one level per component always fits
  }
  const int h = g >> 1;
  // Stretches the reduced levels back to 0 to 255: at g = 127 a value of 100 becomes (100 * 255 +
  // 63) / 127 = 201. The keys in the table belong to the old levels, so the histogram is built
  // again.
  if (g != 255) RescalePlanes(red, green, blue, 255, h, g);
  ResetColourHash(hash);
  if (!BuildHistogram(red, green, blue, hash)) return false;
  const int colours = CompactColourHash(hash);
  MedianCut(hash.slots, colours, static_cast<long long>(red.width) * red.height, paletteRed, paletteGreen,
            paletteBlue);
  return true;
}

// Expects the colours packed at the front of the array and reorders them while splitting. Returns
// the number of palette entries in use, which is below 256 when there are fewer colours.
int CGifWriter::MedianCut(tag_ColourSlot* colours, int count, long long pixels, BYTE* paletteRed,
                          BYTE* paletteGreen, BYTE* paletteBlue) {
  Box boxes[256];
  int boxCount = 0;
  if (count > 0) boxes[boxCount++] = Box{0, count, pixels};
  while (boxCount < 256) {
    // Takes the first box that still has two colours; once there is none, no further split is
    // possible.
    int bi = 0;
    while (bi < boxCount && boxes[bi].count < 2) ++bi;
    if (bi == boxCount) break;
    Box& box = boxes[bi];
    tag_ColourSlot* c = colours + box.first;
    int minR = 255, maxR = 0, minG = 255, maxG = 0, minB = 255, maxB = 0;
    for (int i = 0; i < box.count; ++i) {
      int r = KeyRed(c[i].key), g = KeyGreen(c[i].key), b = KeyBlue(c[i].key);
      if (r < minR) minR = r;
      if (r > maxR) maxR = r;
      if (g < minG) minG = g;
      if (g > maxG) maxG = g;
      if (b < minB) minB = b;
      if (b > maxB) maxB = b;
    }
    // The spreads are weighted by their share in brightness. Spreads of 100 red, 60 green and 200
    // blue give 29.9, 35.2 and 22.8, so the box is sorted by green. On a tie red goes before green
    // and green before blue.
    const float wr = static_cast<float>(maxR - minR) * 0.299f;
    const float wg = static_cast<float>(maxG - minG) * 0.587f;
    const float wb = static_cast<float>(maxB - minB) * 0.114f;
    if (wr >= wg && wr >= wb)
      SortColours(c, box.count, 8);
    else if (wg >= wb)
      SortColours(c, box.count, 16);
    else
      SortColours(c, box.count, 24);
    // Cuts where half the pixels are reached but leaves at least one colour on both sides. Counts
    // of 5, 1, 1 and 1 give a first box of one colour and 5 pixels and a second of three colours
    // and 3 pixels.
    int k = 1;
    long long taken = c[0].value;
    while (k < box.count - 1 && taken < box.pixels / 2) {
      taken += c[k].value;
      ++k;
    }
    Box rest{box.first + k, box.count - k, box.pixels - taken};
    box.count = k;
    box.pixels = taken;
    boxes[boxCount++] = rest;
  }
  for (int i = 0; i < 256; ++i) {
    if (i >= boxCount) {
      paletteRed[i] = paletteGreen[i] = paletteBlue[i] = 0;
      continue;
    }
    // 64-bit sums: count x component overflows 32 bits on large frames.
    unsigned long long sumR = 0, sumG = 0, sumB = 0, total = 0;
    const tag_ColourSlot* c = colours + boxes[i].first;
    for (int j = 0; j < boxes[i].count; ++j) {
      unsigned long long n = c[j].value;
      sumR += n * static_cast<unsigned>(KeyRed(c[j].key));
      sumG += n * static_cast<unsigned>(KeyGreen(c[j].key));
      sumB += n * static_cast<unsigned>(KeyBlue(c[j].key));
      total += n;
    }
    // Avoids dividing by zero if the counts add up to 0.
    if (total == 0) total = 1;
    paletteRed[i] = static_cast<BYTE>(sumR / total);
    paletteGreen[i] = static_cast<BYTE>(sumG / total);
    paletteBlue[i] = static_cast<BYTE>(sumB / total);
  }
  return boxCount;
}

// In-place counting sort of a box's colours by the component at shift.
void CGifWriter::SortColours(tag_ColourSlot* colours, int count, int shift) {
  // A component value v owns the positions from start[v] up to, but not including, end[v]. Two
  // colours of value 0 and one of value 1 give the ranges 0 to 2 and 2 to 3.
  int start[256], end[256], cursor[256];
  int histogram[256] = {0};
  for (int i = 0; i < count; ++i) ++histogram[(colours[i].key >> shift) & 0xFF];
  int sum = 0;
  for (int v = 0; v < 256; ++v) {
    start[v] = sum;
    sum += histogram[v];
    end[v] = sum;
    cursor[v] = end[v];
  }
  int p = count - 1;
  while (p >= 0) {
    const int v = static_cast<int>((colours[p].key >> shift) & 0xFF);
    if (p >= start[v] && p < end[v]) {
      --p;
      continue;
    }
    // Looks downwards for a position in v's range that holds some other value. The swap then puts
    // the colour in its final range, and p stays put because the colour swapped in must be
    // examined too.
    int q = cursor[v] - 1;
    while (q >= start[v] && static_cast<int>((colours[q].key >> shift) & 0xFF) == v) --q;
    if (q < start[v]) {  // unreachable for a consistent histogram
      --p;
      continue;
    }
    // The next search for v starts at the position just filled, so places already settled above it
    // are not scanned again.
    cursor[v] = q + 1;
    tag_ColourSlot t = colours[p];
    colours[p] = colours[q];
    colours[q] = t;
  }
}
