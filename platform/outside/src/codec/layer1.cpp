// MPEG-1 Layer 1: a polyphase analysis filterbank (512-tap prototype), one
// scale factor per subband and frame, and a greedy bit allocation that gives
// the next bits to the subband whose quantisation noise stands highest.
#include "mpeg_audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace outside {

namespace {

// Turns interleaved 16-bit samples into Layer 1 frames. Encode collects input in pending_ and
// passes each full frame, 12 groups of 32 samples per channel, to EncodeFrame. That runs Analyse
// on every group, picks scale factors, shares out the frame's bits and writes the fields through a
// BitWriter. Finish pads with silence to push out the tail. The filter history, leftover samples
// and padding remainder carry over between frames, so an encoder serves one stream, fed in time
// order, with Finish last.
const int kLayer1Bitrates[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};

// Appends bits, highest first, to a byte vector that may already hold earlier frames; start_ marks
// where this writer began. count_ is the number of bits used in the last byte, and 0 means the
// next bit opens a new one.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out), start_(out->size()) {}
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (count_ == 0) out_->push_back(0);
      if ((value >> i) & 1) out_->back() |= static_cast<uint8_t>(0x80 >> count_);
      count_ = (count_ + 1) & 7;
    }
  }
  // Unused bits of the last byte are taken off: after 20 bits there are 3 bytes and count_ is 4,
  // so 24 - 4 = 20.
  size_t BitsWritten() const { return (out_->size() - start_) * 8 - (count_ ? 8 - count_ : 0); }
  uint8_t* At(size_t byte) { return out_->data() + start_ + byte; }

 private:
  std::vector<uint8_t>* out_;
  size_t start_;
  int count_ = 0;
};

// Sums the power series of the modified Bessel function, each term made from the one before by the
// factor (x / 2k) squared. 49 steps are far more than the largest argument used here, 9, needs.
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The prototype lowpass: a Kaiser-windowed sinc whose cutoff is moved so the
// response at the band edge (pi/64) is 1/sqrt(2), as a pseudo-QMF bank needs
// for neighbouring bands to add up; normalised to unit gain at DC.
std::vector<double> Prototype(double cutoff) {
  // Element 0 stays zero, which leaves 511 taps symmetric about 256.
  std::vector<double> p(512, 0.0);
  const double beta = 9.0;
  double sum = 0;
  for (int n = 1; n < 512; ++n) {
    double m = n - 256.0;
    // At the centre the sinc would be 0 / 0, so its limit is used.
    double ideal = m == 0 ? cutoff / M_PI : std::sin(cutoff * m) / (M_PI * m);
    double r = m / 256.0;
    p[n] = ideal * BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(beta);
    sum += p[n];
  }
  for (double& v : p) v /= sum;
  return p;
}

// The size of the filter's frequency response at pi/64, the edge between neighbouring bands.
double EdgeResponse(const std::vector<double>& p) {
  double re = 0, im = 0;
  for (int n = 0; n < 512; ++n) {
    re += p[n] * std::cos(M_PI / 64.0 * n);
    im += p[n] * std::sin(M_PI / 64.0 * n);
  }
  return std::sqrt(re * re + im * im);
}

// The analysis window with the sign of each 64-sample section folded in, so
// the 64-point matrixing below does the whole cosine modulation.
const std::vector<double>& Window() {
  static const std::vector<double> window = [] {
    double lo = M_PI / 64.0, hi = 1.6 * M_PI / 64.0;
    // Bisection: a higher cutoff raises the response at the edge, so too low a response moves the
    // lower limit up. 60 halvings use up the precision of a double.
    for (int i = 0; i < 60; ++i) {
      double mid = 0.5 * (lo + hi);
      (EdgeResponse(Prototype(mid)) < std::sqrt(0.5) ? lo : hi) = mid;
    }
    std::vector<double> c = Prototype(0.5 * (lo + hi));
    // Moving on by 64 samples shifts the cosine of band i by (2i + 1) pi, an odd multiple, which
    // only flips its sign. The factor 2 makes up for the cosine splitting the gain between two
    // sidebands.
    for (int n = 0; n < 512; ++n) c[n] *= ((n / 64) & 1) ? -2.0 : 2.0;
    return c;
  }();
  return window;
}

// Row i holds the cosine for band i, centred at (2i + 1) pi / 64. It is built once, on first use.
const std::vector<double>& Matrix() {
  static const std::vector<double> m = [] {
    std::vector<double> v(32 * 64);
    for (int i = 0; i < 32; ++i)
      for (int k = 0; k < 64; ++k) v[i * 64 + k] = std::cos((2 * i + 1) * (k - 16) * M_PI / 64.0);
    return v;
  }();
  return m;
}

// Three steps halve the factor: index 0 gives 2, index 3 gives 1, index 6 gives 0.5.
double ScaleFactor(int index) { return 2.0 * std::pow(2.0, -index / 3.0); }

// Feeds the low bits of value, highest first, into a CRC with polynomial 0x8005. The result can be
// passed back in to continue over the next field.
uint16_t Crc16(uint16_t crc, uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    bool bit = (value >> i) & 1;
    bool top = crc & 0x8000;
    crc = static_cast<uint16_t>(crc << 1);
    if (bit != top) crc ^= 0x8005;
  }
  return crc;
}

class Layer1Encoder : public MpegAudioEncoder {
 public:
  explicit Layer1Encoder(const MpegAudioConfig& c) {
    config_ = c;
    for (auto& h : history_) h.assign(512, 0.0);
    bitrateIndex_ = 1;
    for (int i = 1; i < 15; ++i)
      if (kLayer1Bitrates[i] == c.bitrateKbps) bitrateIndex_ = i;
  }

  bool Encode(const int16_t* samples, size_t frames, std::vector<uint8_t>* out) override {
    const int ch = Channels();
    pending_.insert(pending_.end(), samples, samples + frames * ch);
    size_t offset = 0;
    while (pending_.size() - offset >= static_cast<size_t>(kLayer1Samples * ch)) {
      EncodeFrame(&pending_[offset], out);
      offset += kLayer1Samples * ch;
    }
    // Used samples are dropped once, after the loop, so the pointers handed to EncodeFrame stay
    // valid. Less than one frame remains.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
  }

  bool Finish(std::vector<uint8_t>* out) override {
    const int ch = Channels();
    // The filterbank's delay (256 + 32 samples) is flushed with silence too.
    size_t wanted = pending_.size() / ch + 288;
    // Rounds up to whole frames. With 100 samples left, 388 are wanted, which takes two frames of
    // 384; with none left, 288 still give one frame.
    size_t frames = (wanted + kLayer1Samples - 1) / kLayer1Samples;
    pending_.resize(frames * kLayer1Samples * ch, 0);
    return Encode(nullptr, 0, out);
  }

 private:
  void Analyse(int ch, const int16_t* samples, int stride, double subband[32]) {
    std::vector<double>& x = history_[ch];
    // The history is newest first: the last 480 values move up by 32 and the new ones go in
    // reversed, samples[31] at x[0]. The ranges overlap, hence memmove. Each call advances the
    // history, so a group must be analysed exactly once per channel and in order.
    std::memmove(&x[32], &x[0], 480 * sizeof(double));
    for (int i = 0; i < 32; ++i) x[31 - i] = samples[i * stride] / 32768.0;
    const std::vector<double>& c = Window();
    double y[64];
    for (int k = 0; k < 64; ++k) {
      double sum = 0;
      for (int j = 0; j < 8; ++j) sum += c[k + 64 * j] * x[k + 64 * j];
      y[k] = sum;
    }
    const std::vector<double>& m = Matrix();
    for (int i = 0; i < 32; ++i) {
      double sum = 0;
      for (int k = 0; k < 64; ++k) sum += m[i * 64 + k] * y[k];
      subband[i] = sum;
    }
  }

  void EncodeFrame(const int16_t* samples, std::vector<uint8_t>* out) {
    const int ch = Channels();
    const bool joint = config_.mode == MpegChannelMode::JointStereo;
    // 16 belongs to the mode extension 3 written in the header, as the bound is 4 * (extension +
    // 1). The two have to change together.
    const int bound = joint ? 16 : 32;
    double s[2][12][32];
    for (int g = 0; g < 12; ++g)
      for (int c = 0; c < ch; ++c) Analyse(c, samples + g * 32 * ch + c, ch, s[c][g]);
    // Intensity coding above the bound: both channels share one signal.
    if (joint)
      for (int g = 0; g < 12; ++g)
        for (int sb = bound; sb < 32; ++sb) s[0][g][sb] = s[1][g][sb] = 0.5 * (s[0][g][sb] + s[1][g][sb]);

    int scf[2][32];
    double level[2][32];
    for (int c = 0; c < ch; ++c)
      for (int sb = 0; sb < 32; ++sb) {
        double peak = 0;
        for (int g = 0; g < 12; ++g) peak = std::max(peak, std::fabs(s[c][g][sb]));
        // Starts at the smallest factor and climbs until it covers the peak. A peak of 0.9 ends at
        // index 3 (1.0), because index 4 is only 0.79. Index 63 is not used.
        int index = 62;
        while (index > 0 && ScaleFactor(index) < peak) --index;
        scf[c][sb] = index;
        level[c][sb] = peak > 1e-9 ? 20.0 * std::log10(peak) : -200.0;
      }

    // Frame size in 4-byte slots; the padding slot keeps the average bitrate.
    const long long perFrame = 12LL * config_.bitrateKbps * 1000;
    int slots = static_cast<int>(perFrame / config_.sampleRate);
    // At 384 kbit/s and 44100 Hz a frame needs 104.49 slots, so 21600 is carried each time: 21600,
    // 43200, then 64800 passes 44100 and the third frame gets 105 slots. The remainder stays below
    // the sample rate.
    remainder_ += perFrame % config_.sampleRate;
    int padding = 0;
    if (remainder_ >= config_.sampleRate) {
      remainder_ -= config_.sampleRate;
      padding = 1;
    }
    const int totalBits = (slots + padding) * 32;
    int used = 32 + (config_.errorProtection ? 16 : 0) + 4 * (bound * ch + (32 - bound) * (joint ? 1 : 0));
    if (!joint) used = 32 + (config_.errorProtection ? 16 : 0) + 4 * 32 * ch;

    int bits[2][32] = {};
    // Each round gives one subband one more step, until none can take more within totalBits. A
    // band at -10 dB with 2 bits counts as -22.04, so an untouched band at -20 dB goes first; ties
    // go to the lower band.
    for (;;) {
      int bestC = -1, bestSb = -1;
      double best = -1e9;
      for (int sb = 0; sb < 32; ++sb)
        for (int c = 0; c < (sb >= bound ? 1 : ch); ++c) {
          int nb = bits[c][sb];
          if (nb >= 15) continue;
          double lvl = sb >= bound && ch == 2 ? std::max(level[0][sb], level[1][sb]) : level[c][sb];
          // Near silence gets no bits, and so neither a scale factor nor samples.
          if (lvl < -120) continue;
          int shared = sb >= bound && ch == 2 ? 2 : 1;
          // The first step costs 12 samples of 2 bits plus a 6-bit scale factor, two of them when
          // the channels share the band. Later steps cost one bit per sample.
          int cost = nb == 0 ? 12 * 2 + 6 * shared : 12;
          if (used + cost > totalBits) continue;
          double noise = lvl - 6.02 * nb;
          if (noise > best) {
            best = noise;
            bestC = c;
            bestSb = sb;
          }
        }
      if (bestC < 0) break;
      int nb = bits[bestC][bestSb];
      int shared = bestSb >= bound && ch == 2 ? 2 : 1;
      used += nb == 0 ? 12 * 2 + 6 * shared : 12;
      // Layer 1 has no 1-bit samples, so the allocation jumps from 0 to 2.
      bits[bestC][bestSb] = nb == 0 ? 2 : nb + 1;
      if (bestSb >= bound && ch == 2) bits[1][bestSb] = bits[0][bestSb];
    }

    const size_t frameStart = out->size();
    BitWriter w(out);
    uint32_t rateCode = config_.sampleRate == 44100 ? 0 : config_.sampleRate == 48000 ? 1 : 2;
    uint32_t header = 0xFFF;
    header = (header << 1) | 1;                                  // MPEG-1
    header = (header << 2) | 3;                                  // Layer 1
    // The bit is inverted: 0 announces that a checksum follows the header.
    header = (header << 1) | (config_.errorProtection ? 0 : 1);  // protection bit
    w.Put(header, 16);
    uint32_t low = static_cast<uint32_t>(bitrateIndex_) << 12 | rateCode << 10 | padding << 9 |
                   (config_.privateBit ? 1u : 0u) << 8 | static_cast<uint32_t>(config_.mode) << 6 |
                   (joint ? 3u : 0u) << 4 | (config_.copyright ? 1u : 0u) << 3 | (config_.original ? 1u : 0u) << 2 |
                   static_cast<uint32_t>(config_.emphasis & 3);
    w.Put(low, 16);
    // The checksum covers the second half of the header and the allocation codes, not the scale
    // factors or samples.
    uint16_t crc = Crc16(0xFFFF, low, 16);
    if (config_.errorProtection) w.Put(0, 16);  // filled in below
    for (int sb = 0; sb < 32; ++sb)
      for (int c = 0; c < (sb >= bound ? 1 : ch); ++c) {
        // The code is one less than the sample width, so widths 2 to 15 become 1 to 14 and 0 means
        // no samples.
        uint32_t code = bits[c][sb] ? static_cast<uint32_t>(bits[c][sb] - 1) : 0;
        w.Put(code, 4);
        crc = Crc16(crc, code, 4);
      }
    // Scale factors follow the complete allocation, since a decoder needs it to know which are
    // present. Above the bound both channels write one although the samples are shared.
    for (int sb = 0; sb < 32; ++sb)
      for (int c = 0; c < ch; ++c)
        if (bits[sb >= bound ? 0 : c][sb]) w.Put(static_cast<uint32_t>(scf[c][sb]), 6);
    for (int g = 0; g < 12; ++g)
      for (int sb = 0; sb < 32; ++sb)
        for (int c = 0; c < (sb >= bound ? 1 : ch); ++c) {
          int nb = bits[c][sb];
          if (!nb) continue;
          // Above the bound the shared signal is scaled by the first channel's factor.
          double sf = ScaleFactor(scf[c][sb]);
          if (sb >= bound && ch == 2) sf = ScaleFactor(std::min(scf[0][sb], scf[1][sb]));
          int levels = (1 << nb) - 1;
          double x = std::clamp(s[c][g][sb] / sf, -1.0, 1.0);
          // Maps -1..1 to 0..levels - 1. With 2 bits there are 3 levels, and x = 0 gives code 1.
          // For x = 1 the sum rounds to 3 and is clamped to 2, so the all-ones code is not
          // written.
          int j = static_cast<int>(std::lround((x * levels + levels - 1) / 2.0));
          w.Put(static_cast<uint32_t>(std::clamp(j, 0, levels - 1)), nb);
        }
    while (w.BitsWritten() < static_cast<size_t>(totalBits)) w.Put(0, 1);
    // The checksum is known only after the allocation is written, so it goes into the two bytes
    // kept after the 4-byte header, high byte first.
    if (config_.errorProtection) {
      (*out)[frameStart + 4] = static_cast<uint8_t>(crc >> 8);
      (*out)[frameStart + 5] = static_cast<uint8_t>(crc & 0xFF);
    }
  }

  std::vector<double> history_[2];
  std::vector<int16_t> pending_;
  int bitrateIndex_;
  long long remainder_ = 0;
};

}  // namespace

std::unique_ptr<MpegAudioEncoder> CreateLayer1Encoder(const MpegAudioConfig& config) {
  return std::make_unique<Layer1Encoder>(config);
}

}  // namespace outside
