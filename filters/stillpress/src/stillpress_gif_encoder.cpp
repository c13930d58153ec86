/*
 * Encodes a packed 24-bit bottom-up frame as a GIF with one global palette of 256 colours. The
 * constructor does the colour work: it flips the frame, merges similar colours in a three-level
 * tree and reduces the pixels to palette indexes. Encode then writes the file front to back, each
 * writer taking a position and returning the next one. The LZW stage shares its bit buffer,
 * sub-block start and dictionary through members, which CompressLzw resets before use.
 */
#include "stillpress_gif_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstCode = 258;
// Clearing the dictionary at this code keeps codes within the 12 bits GIF allows.
constexpr int kLastCode = 4094;
constexpr std::size_t kBlockLimit = 174;  // a sub-block closes past this many bytes
}  // namespace

// Bounded writer. A byte past capacity is dropped and sets overflow while positions go on
// counting, so the writers need no checks of their own and Encode tests the flag once at the end.
struct CStillpressGifEncoder::Output {
  BYTE* data;
  std::size_t capacity;
  bool overflow = false;
  void Put(std::size_t pos, BYTE v) {
    if (pos < capacity)
      data[pos] = v;
    else
      overflow = true;
  }
  std::size_t Word(std::size_t pos, unsigned v) {
    Put(pos, static_cast<BYTE>(v & 0xFF));
    Put(pos + 1, static_cast<BYTE>((v >> 8) & 0xFF));
    return pos + 2;
  }
};

CStillpressGifEncoder::CStillpressGifEncoder(const BYTE* frame, std::size_t length, int width, int height)
    : m_width(width), m_height(height) {
  if (!frame || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return;
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  // Dividing instead of multiplying keeps the length check free of overflow. A frame that is too
  // short stays unusable, and Encode returns 0 for it.
  if (length / row < static_cast<std::size_t>(height)) return;
  m_pixels.resize(row * height);
  for (int y = 0; y < height; ++y) {
    // GIF rows run top-down and in RGB order, so with height 3 the first output row reads source
    // row 2, and the loop below swaps blue and red.
    const BYTE* src = frame + row * (height - 1 - y);
    BYTE* dst = &m_pixels[row * y];
    for (int x = 0; x < width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  m_usable = true;
  BuildPalette();
}

CStillpressGifEncoder::~CStillpressGifEncoder() = default;

// Requires at least 96 percent of the pixels, by whole-number division: 307200 pixels give x =
// 3072, so covered must reach 294912. Below 100 pixels x is 0 and the palette passes, as so few
// pixels cannot need more than 256 entries.
bool CStillpressGifEncoder::IsPaletteSufficient(long long covered) const {
  const long long x = static_cast<long long>(m_width) * m_height / 100;
  return x == 0 || covered / x > 95;
}

// Steps down one colour component and returns the child's node id. A slot holds 0 when empty, a
// positive id when the node owns that value, and a negative id when the value was merged into a
// neighbour. With value 100 and window 0 the search covers 97 to 102; a tie goes to the lower
// value. Links are indexes, so they survive growth of the vectors.
int CStillpressGifEncoder::Descend(int node, int value, int window, bool leaf) {
  const int base = m_colourNodes[node].slots;
  int slot = m_slots[base + value];
  if (slot != 0) return std::abs(slot);
  // An empty slot joins the nearest owner inside the window, else gets a node.
  int best = 0, bestDistance = 1 << 30;
  const int lo = std::max(0, value - 3 - window), hi = std::min(256, value + 3 + window);
  for (int s = lo; s < hi; ++s) {
    const int owner = m_slots[base + s];
    if (owner > 0 && m_colourNodes[owner].value == s && std::abs(value - s) < bestDistance) {
      best = owner;
      bestDistance = std::abs(value - s);
    }
  }
  if (best) {
    m_slots[base + value] = -best;
    return best;
  }
  ColourNode n;
  n.parent = node;
  n.value = static_cast<BYTE>(value);
  if (!leaf) {
    n.slots = static_cast<int>(m_slots.size());
    m_slots.resize(m_slots.size() + 256, 0);
  }
  const int id = static_cast<int>(m_colourNodes.size());
  m_colourNodes.push_back(n);
  m_slots[base + value] = id;
  if (leaf) m_leaves.push_back(id);
  return id;
}

// Works only for colours already passed through Descend in the final pass, since an empty slot
// would lead to the dummy node 0.
int CStillpressGifEncoder::LeafOf(BYTE r, BYTE g, BYTE b) const {
  int node = m_root;
  for (BYTE v : {r, g, b}) node = std::abs(m_slots[m_colourNodes[node].slots + v]);
  return node;
}

void CStillpressGifEncoder::BuildPalette() {
  const std::size_t count = static_cast<std::size_t>(m_width) * m_height;
  std::vector<uint32_t> sorted(count);
  for (std::size_t i = 0; i < count; ++i)
    sorted[i] = uint32_t(m_pixels[3 * i]) << 16 | uint32_t(m_pixels[3 * i + 1]) << 8 | m_pixels[3 * i + 2];
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::pair<uint32_t, int>> colours;  // colour, pixel count
  for (std::size_t i = 0; i < count;) {
    std::size_t j = i;
    while (j < count && sorted[j] == sorted[i]) ++j;
    colours.emplace_back(sorted[i], static_cast<int>(j - i));
    i = j;
  }
  // Frequent colours enter the tree first, so they become the owners that rarer ones merge into,
  // and their leaves come early in m_leaves. Equal counts keep ascending colour order.
  std::stable_sort(colours.begin(), colours.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  // Each pass rebuilds the tree with a window one step wider on both sides, until the first 256
  // leaves cover enough pixels. It must end: by pass 253 the window spans all 256 values, leaving
  // one leaf that holds the whole image.
  for (int pass = 0;; ++pass) {
    m_colourNodes.assign(1, ColourNode{});
    m_slots.clear();
    m_leaves.clear();
    ColourNode root;
    root.slots = 0;
    m_slots.resize(256, 0);
    m_colourNodes.push_back(root);
    m_root = 1;
    m_rootCount = 1;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const uint32_t c = colours[i].first;
      int node = Descend(m_root, (c >> 16) & 0xFF, pass, false);
      node = Descend(node, (c >> 8) & 0xFF, pass, false);
      node = Descend(node, c & 0xFF, pass, true);
      // Taken only after the last Descend, because adding a node can move the vector's contents.
      ColourNode& leaf = m_colourNodes[node];
      leaf.total += colours[i].second;
      leaf.paletteIndex = static_cast<int>(i);
      if (colours[i].second > leaf.largestCount) {
        leaf.largestCount = colours[i].second;
        leaf.largestColour = static_cast<int>(i);
      }
    }
    long long covered = 0;
    for (std::size_t k = 0; k < m_leaves.size() && k < 256; ++k) covered += m_colourNodes[m_leaves[k]].total;
    if (IsPaletteSufficient(covered)) break;
  }

  std::memset(m_palette, 0, sizeof m_palette);
  for (std::size_t k = 0; k < m_leaves.size(); ++k) {
    ColourNode& leaf = m_colourNodes[m_leaves[k]];
    const ColourNode& green = m_colourNodes[leaf.parent];
    const ColourNode& red = m_colourNodes[green.parent];
    if (k < 256) {
      m_palette[3 * k] = red.value;
      m_palette[3 * k + 1] = green.value;
      m_palette[3 * k + 2] = leaf.value;
      leaf.paletteIndex = static_cast<int>(k);
      continue;
    }
    // Leaves beyond the 256th borrow the closest entry by mean component difference, rounded down:
    // differences 3, 2 and 0 give 1. The earliest entry wins a tie.
    int best = 0, bestDistance = 1 << 30;
    for (int e = 0; e < 256; ++e) {
      const int d = (std::abs(m_palette[3 * e] - red.value) + std::abs(m_palette[3 * e + 1] - green.value) +
                     std::abs(m_palette[3 * e + 2] - leaf.value)) / 3;
      if (d < bestDistance) {
        best = e;
        bestDistance = d;
      }
    }
    leaf.paletteIndex = best;
  }
  m_indexes.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    m_indexes[i] = static_cast<BYTE>(
        m_colourNodes[LeafOf(m_pixels[3 * i], m_pixels[3 * i + 1], m_pixels[3 * i + 2])].paletteIndex);
}

std::size_t CStillpressGifEncoder::Encode(BYTE* out, std::size_t capacity) {
  if (!m_usable || !out) return 0;
  Output o{out, capacity};
  std::size_t pos = WriteScreenDescriptor(o, 0);
  pos = WritePalette(o, pos);
  pos = WriteImageDescriptor(o, pos);
  pos = CompressLzw(o, pos);
  pos = WriteTrailer(o, pos);
  return o.overflow ? 0 : pos;
}

std::size_t CStillpressGifEncoder::WriteScreenDescriptor(Output& out, std::size_t pos) {
  for (char c : {'G', 'I', 'F', '8', '7', 'a'}) out.Put(pos++, static_cast<BYTE>(c));
  pos = out.Word(pos, static_cast<unsigned>(m_width));
  pos = out.Word(pos, static_cast<unsigned>(m_height));
  // Announces a global table of 256 entries, which must match the 768 bytes WritePalette puts
  // next.
  out.Put(pos++, 0xF7);
  out.Put(pos++, 255);
  out.Put(pos++, 0);
  return pos;
}

std::size_t CStillpressGifEncoder::WritePalette(Output& out, std::size_t pos) {
  for (BYTE v : m_palette) out.Put(pos++, v);
  return pos;
}

std::size_t CStillpressGifEncoder::WriteImageDescriptor(Output& out, std::size_t pos) {
  out.Put(pos++, 0x2C);
  pos = out.Word(pos, 0);
  pos = out.Word(pos, 0);
  pos = out.Word(pos, static_cast<unsigned>(m_width));
  pos = out.Word(pos, static_cast<unsigned>(m_height));
  out.Put(pos++, 0x07);
  out.Put(pos++, 8);  // LZW minimum code size
  return pos;
}

// Packs codes low bits first; a negative width flushes the leftover bits. From an empty buffer,
// the 9-bit code 256 emits 0x00 and keeps one bit set; a following code 5 makes the buffer 11,
// emits 0x0B and keeps two bits. A code adds at most two bytes, so a closed sub-block has 175 or
// 176, under GIF's limit of 255.
std::size_t CStillpressGifEncoder::WriteCode(Output& out, int code, int width, std::size_t pos) {
  if (width < 0) {
    if (m_bitCount > 0) out.Put(pos++, static_cast<BYTE>(m_bitBuffer & 0xFF));
    m_bitBuffer = 0;
    m_bitCount = 0;
    return pos;
  }
  m_bitBuffer |= static_cast<unsigned>(code) << m_bitCount;
  m_bitCount += width;
  while (m_bitCount >= 8) {
    out.Put(pos++, static_cast<BYTE>(m_bitBuffer & 0xFF));
    m_bitBuffer >>= 8;
    m_bitCount -= 8;
  }
  if (pos - m_blockStart - 1 > kBlockLimit) {
    // Close the sub-block; the partly filled byte goes on in the next one.
    out.Put(m_blockStart, static_cast<BYTE>(pos - m_blockStart - 1));
    m_blockStart = pos++;
  }
  return pos;
}

// Marking the children of the 256 single-pixel nodes is enough, since FindString does not walk
// past a negative code. Nodes stay allocated and are reused when their string turns up again.
void CStillpressGifEncoder::ResetDictionary() {
  for (int i = 0; i < 256; ++i)
    for (auto& child : m_dictNodes[1 + i].children) m_dictNodes[child.second].code = -2;
}

// Finds the longest known string starting at the given pixel, returns its code and registers that
// string plus the next pixel under a new code. When the pixels run out first, nothing is
// registered and assigned stays -1. Child index 0 can mean none because node 0 is not a child of
// anything.
int CStillpressGifEncoder::FindString(std::size_t at, std::size_t* length, int* assigned) {
  *assigned = -1;
  int node = 1 + m_indexes[at];
  std::size_t d = 1;
  for (;; ++d) {
    if (at + d >= m_indexes.size()) break;
    const BYTE next = m_indexes[at + d];
    int child = 0;
    for (auto& c : m_dictNodes[node].children)
      if (c.first == next) {
        child = c.second;
        break;
      }
    if (child && m_dictNodes[child].code >= 0) {
      node = child;
      continue;
    }
    if (child) {
      // A cleared node takes the new code; what hangs below it is stale.
      m_dictNodes[child].code = m_nextCode;
      for (auto& c : m_dictNodes[child].children) m_dictNodes[c.second].code = -2;
    } else {
      DictNode n;
      n.code = m_nextCode;
      m_dictNodes.push_back(std::move(n));
      // The parent is looked up again after push_back, which may have moved the nodes.
      m_dictNodes[node].children.emplace_back(next, static_cast<int>(m_dictNodes.size() - 1));
    }
    *assigned = m_nextCode++;
    break;
  }
  *length = d;
  return m_dictNodes[node].code;
}

std::size_t CStillpressGifEncoder::CompressLzw(Output& out, std::size_t pos) {
  m_dictNodes.assign(257, DictNode{});
  m_dictRoot = 0;
  m_dictNodes[0].code = -1;
  for (int i = 0; i < 256; ++i) m_dictNodes[1 + i].code = i;
  m_bitBuffer = 0;
  m_bitCount = 0;
  m_blockStart = pos++;
  m_nextCode = kFirstCode;
  int width = 9;
  pos = WriteCode(out, kClearCode, width, pos);
  for (std::size_t at = 0; at < m_indexes.size();) {
    std::size_t length = 0;
    int assigned = -1;
    const int code = FindString(at, &length, &assigned);
    pos = WriteCode(out, code, width, pos);
    at += length;
    // The decoder's table lags one entry behind, so the code that registers 512 still goes out in
    // 9 bits and the next one takes 10.
    if (assigned == (1 << width)) ++width;
    if (assigned == kLastCode) {
      ResetDictionary();
      // The clear code is still written at the old width; the decoder returns to 9 bits only after
      // reading it.
      pos = WriteCode(out, kClearCode, width, pos);
      m_nextCode = kFirstCode;
      width = 9;
    }
  }
  pos = WriteCode(out, kEndCode, width, pos);
  pos = WriteCode(out, 0, -1, pos);
  // The last sub-block's length is known only after the flush, so its reserved byte is filled in
  // here.
  out.Put(m_blockStart, static_cast<BYTE>(pos - m_blockStart - 1));
  return pos;
}

std::size_t CStillpressGifEncoder::WriteTrailer(Output& out, std::size_t pos) {
  // An empty sub-block ends the image data, and the byte after it ends the file.
  out.Put(pos++, 0x00);
  out.Put(pos++, 0x3B);
  return pos;
}
