// Nearest palette colour through a vantage-point tree over the 256 entries.
#include <imaging/gif_writer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The difference of two bytes lies between -255 and 255, so the table is shifted by 255: -3 reads
// v[252], which holds 9. A larger difference would index outside the array.
struct Squares {
  int v[511];
  Squares() {
    for (int d = -255; d <= 255; ++d) v[d + 255] = d * d;
  }
  int operator()(int d) const { return v[d + 255]; }
};
const Squares kSquare;

inline int SquaredDistance(const BYTE* pr, const BYTE* pg, const BYTE* pb, int a, int b) {
  return kSquare(pr[a] - pr[b]) + kSquare(pg[a] - pg[b]) + kSquare(pb[a] - pb[b]);
}

}  // namespace

// State shared by the whole recursion. best only shrinks during a search, and that is what lets
// later branches be skipped.
struct CGifWriter::TreeSearch {
  const tag_ColourTreeNode* nodes;
  const BYTE* pr;
  const BYTE* pg;
  const BYTE* pb;
  int r, g, b;
  int best;
  int bestIndex;
};

// Node 0 is the root and children are numbered from 1, so a child number of 0 can mean "no child".
// A node takes one colour out of its list, so 256 entries fill exactly 256 nodes and the highest
// number, 255, still fits in a BYTE.
void CGifWriter::BuildColourTree(const BYTE* paletteRed, const BYTE* paletteGreen, const BYTE* paletteBlue,
                                 tag_ColourTreeNode* nodes) {
  BYTE list[256];
  for (int i = 0; i < 256; ++i) list[i] = static_cast<BYTE>(i);
  int next = 1;
  BuildTreeNode(paletteRed, paletteGreen, paletteBlue, nodes, list, 256, 0, &next);
}

// Keeps one colour of the list as the vantage point and splits the others by their distance to it:
// nearer than the median goes inside, the rest outside. With distances 0, 3 and 5 the median is 3,
// so 0 goes inside and 3 and 5 outside. Identical colours all go outside, which makes a chain, so
// the recursion can become as deep as the list is long.
void CGifWriter::BuildTreeNode(const BYTE* pr, const BYTE* pg, const BYTE* pb, tag_ColourTreeNode* nodes, BYTE* list,
                               int count, int node, int* nextNode) {
  tag_ColourTreeNode& n = nodes[node];
  n.inner = 0;
  n.outer = 0;
  if (count == 1) {
    n.index = list[0];
    n.innerMin = 5.0f;
    n.innerMax = -5.0f;
    n.outerMin = 5.0f;
    n.outerMax = -5.0f;
    n.median = 0.0f;
    return;
  }
  float mu = 0.0f;
  const int vantage = ChooseVantagePoint(pr, pg, pb, list, count, &mu);
  const BYTE vantageIndex = list[vantage];
  n.index = vantageIndex;
  n.median = mu;
  // Extreme starting values let the first distance replace them. A side that stays empty keeps
  // them, and SearchColourTree then finds it unreachable.
  n.innerMin = n.outerMin = 1073741824.0f;
  n.innerMax = n.outerMax = -1073741824.0f;
  BYTE inner[256], outer[256];
  int innerCount = 0, outerCount = 0;
  for (int i = 0; i < count; ++i) {
    if (i == vantage) continue;
    const float d = std::sqrt(static_cast<float>(SquaredDistance(pr, pg, pb, list[i], vantageIndex)));
    if (d >= mu) {
      outer[outerCount++] = list[i];
      if (d < n.outerMin) n.outerMin = d;
      if (d > n.outerMax) n.outerMax = d;
    } else {
      inner[innerCount++] = list[i];
      if (d < n.innerMin) n.innerMin = d;
      if (d > n.innerMax) n.innerMax = d;
    }
  }
  if (innerCount > 0) {
    const int child = (*nextNode)++;
    n.inner = static_cast<BYTE>(child);
    BuildTreeNode(pr, pg, pb, nodes, inner, innerCount, child, nextNode);
  }
  if (outerCount > 0) {
    const int child = (*nextNode)++;
    nodes[node].outer = static_cast<BYTE>(child);
    BuildTreeNode(pr, pg, pb, nodes, outer, outerCount, child, nextNode);
  }
}

// Tries the entries in turn as vantage point and keeps the one with the largest spread of squared
// distances around their median. It needs at least two entries, since a single one leaves no
// distance to select from; BuildTreeNode handles that case first.
int CGifWriter::ChooseVantagePoint(const BYTE* pr, const BYTE* pg, const BYTE* pb, const BYTE* list, int count,
                                   float* mu) {
  int values[256];
  int bestCandidate = 0;
  std::int32_t bestSpread = 0;
  int bestMedian = 0;
  for (int i = 0; i < count; ++i) {
    int n = 0;
    for (int j = 0; j < count; ++j)
      if (j != i) values[n++] = SquaredDistance(pr, pg, pb, list[i], list[j]);
    const int m = SelectMedian(values, n, (n - 1) / 2);
    // The spread wraps around in 32 bits; unsigned arithmetic keeps that well defined.
    std::uint32_t sumSquares = 0, sum = 0;
    for (int j = 0; j < n; ++j) {
      const std::uint32_t a = static_cast<std::uint32_t>(values[j] - m);
      sumSquares += a * a;
      sum += a;
    }
    const std::int32_t spread = static_cast<std::int32_t>(sumSquares - sum * sum);
    // The spread can be negative, so the first candidate is accepted whatever its value.
    if (i == 0 || spread > bestSpread) {
      bestSpread = spread;
      bestCandidate = i;
      bestMedian = m;
    }
  }
  *mu = std::sqrt(static_cast<float>(bestMedian));
  return bestCandidate;
}

// The value at position once ordered; equal distances are common (black entries),
// so a three-way selection keeps this linear.
int CGifWriter::SelectMedian(int* values, int count, int position) {
  // This reorders values, which is harmless because the caller refills the array for the next
  // candidate.
  std::nth_element(values, values + position, values + count);
  return values[position];
}

// Recurses into the side where the colour probably lies, then loops on the other side. The second
// side is tested after the recursion, so it profits from a smaller best.
void CGifWriter::SearchColourTree(TreeSearch& s, int nodeNumber) {
  for (;;) {
    const tag_ColourTreeNode& node = s.nodes[nodeNumber];
    const int vi = node.index;
    const int sq = kSquare(s.r - s.pr[vi]) + kSquare(s.g - s.pg[vi]) + kSquare(s.b - s.pb[vi]);
    // The distance is cut to a whole number, so 10.2 and 10.9 count as equal and the colour
    // visited first is kept.
    const int d = static_cast<int>(std::sqrt(static_cast<float>(sq)));
    if (d < s.best) {
      s.best = d;
      s.bestIndex = vi;
    }
    const int t = static_cast<int>((node.outerMin + node.innerMax) * 0.5f);
    const float fd = static_cast<float>(d);
    // By the triangle inequality a side can hold something nearer only if the distance lies within
    // best of its range. For an inner range of 10 to 20 and a best of 3, a distance of 22 needs a
    // visit and 25 does not. The lambdas read best at the time of the call.
    auto innerReachable = [&] { return node.innerMin - s.best < fd && s.best + node.innerMax > fd; };
    auto outerReachable = [&] { return node.outerMin - s.best < fd && node.outerMax + s.best > fd; };
    int next = 0;
    if (d < t) {
      if (node.inner && innerReachable()) SearchColourTree(s, node.inner);
      if (!outerReachable()) return;
      next = node.outer;
    } else {
      if (node.outer && outerReachable()) SearchColourTree(s, node.outer);
      if (!innerReachable()) return;
      next = node.inner;
    }
    if (next == 0) return;  // a leaf, or that side is empty
    nodeNumber = next;
  }
}

int CGifWriter::FindNearestColour(const tag_ColourTreeNode* nodes, const BYTE* pr, const BYTE* pg, const BYTE* pb,
                                  int r, int g, int b) {
  // The start value exceeds the largest possible distance, about 441, so the root is taken as the
  // first best.
  TreeSearch s{nodes, pr, pg, pb, r, g, b, 65536, 0};
  SearchColourTree(s, 0);
  return s.bestIndex;
}

// The cache must hold palette indexes here. Pixel counts left by BuildHistogram would be written
// out as indexes, so such a table has to be reset first. The red plane sets the size for all
// planes.
void CGifWriter::MapPixels(const tag_BytePlane& red, const tag_BytePlane& green, const tag_BytePlane& blue,
                           const tag_ColourTreeNode* nodes, tag_ColourHash& cache, const BYTE* pr, const BYTE* pg,
                           const BYTE* pb, tag_BytePlane& indexes) {
  bool caching = true;
  for (int y = 0; y < red.height; ++y) {
    const BYTE* r = red.data + static_cast<std::size_t>(y) * red.stride;
    const BYTE* g = green.data + static_cast<std::size_t>(y) * green.stride;
    const BYTE* b = blue.data + static_cast<std::size_t>(y) * blue.stride;
    BYTE* out = indexes.data + static_cast<std::size_t>(y) * indexes.stride;
    for (int x = 0; x < red.width; ++x) {
      int slot = 0;
      LookupResult found = LookupColour(cache, r[x], g[x], b[x], &slot);
      if (found == kPresent) {
        out[x] = static_cast<BYTE>(cache.slots[slot].value);
        continue;
      }
      const int index = FindNearestColour(nodes, pr, pg, pb, r[x], g[x], b[x]);
      // Once the table is full no more colours are stored, but those already in it are still
      // found.
      if (caching && !CacheColour(cache, r[x], g[x], b[x], static_cast<DWORD>(index))) caching = false;
      out[x] = static_cast<BYTE>(index);
    }
  }
}
