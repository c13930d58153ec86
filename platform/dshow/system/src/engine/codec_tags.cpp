#include "engine/codec_tags.h"

#include "engine/ffmpeg_ptr.h"

#include <algorithm>
#include <set>

namespace dsys {
namespace {

// libavformat's tag tables are arrays of {codec id, tag} ended by AV_CODEC_ID_NONE;
// the record is not public, so each entry read is checked against the lookup.
struct TagEntry {
  AVCodecID id;
  unsigned int tag;
};

template <class Fn>
void ForEachTag(const AVCodecTag* table, Fn fn) {
  const auto* e = reinterpret_cast<const TagEntry*>(table);
  const AVCodecTag* tables[] = {table, nullptr};
  for (int i = 0; i < 4096 && e[i].id != AV_CODEC_ID_NONE; ++i) {
    if (av_codec_get_id(tables, e[i].tag) == AV_CODEC_ID_NONE) return;  // layout not as expected
    fn(e[i].id, e[i].tag);
  }
}

bool Decodable(AVCodecID id) { return avcodec_find_decoder(id) != nullptr; }

}  // namespace

std::vector<std::uint32_t> DecodableVideoFourccs() {
  std::set<std::uint32_t> out;
  for (const AVCodecTag* table : {avformat_get_riff_video_tags(), avformat_get_mov_video_tags()}) {
    ForEachTag(table, [&](AVCodecID id, unsigned tag) {
      if (tag > 0xFF && id != AV_CODEC_ID_RAWVIDEO && Decodable(id)) out.insert(tag);
    });
  }
  // The usual tag of every video decoder, also when the table walk found nothing.
  const AVCodecTag* riff[] = {avformat_get_riff_video_tags(), nullptr};
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it)) {
    if (c->type != AVMEDIA_TYPE_VIDEO || !av_codec_is_decoder(c) || c->id == AV_CODEC_ID_RAWVIDEO) continue;
    if (const unsigned tag = av_codec_get_tag(riff, c->id); tag > 0xFF) out.insert(tag);
  }
  return std::vector<std::uint32_t>(out.begin(), out.end());
}

std::vector<std::uint16_t> DecodableAudioTags() {
  std::set<std::uint16_t> out;
  ForEachTag(avformat_get_riff_audio_tags(), [&](AVCodecID id, unsigned tag) {
    if (tag != 1 && tag <= 0xFFFF && Decodable(id)) out.insert(std::uint16_t(tag));
  });
  const AVCodecTag* riff[] = {avformat_get_riff_audio_tags(), nullptr};
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it)) {
    if (c->type != AVMEDIA_TYPE_AUDIO || !av_codec_is_decoder(c)) continue;
    if (const unsigned tag = av_codec_get_tag(riff, c->id); tag > 1 && tag <= 0xFFFF) out.insert(std::uint16_t(tag));
  }
  out.insert(0x55);
  out.insert(0x50);
  return std::vector<std::uint16_t>(out.begin(), out.end());
}

}  // namespace dsys
