// The FOURCCs and WAVE format tags this build's decoders take, for the filter
// mapper's records of the decoders.
#pragma once

#include <cstdint>
#include <vector>

namespace dsys {

std::vector<std::uint32_t> DecodableVideoFourccs();
std::vector<std::uint16_t> DecodableAudioTags();

}  // namespace dsys
