// Creation functions of the outside filters, registered as built-in classes.
#pragma once

#include "common.h"

namespace outside {

HRESULT CreateWavParser(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateWavDest(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateInfiniteTee(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateMpegAudioEncoderFilter(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateMpegVideoEncoderFilter(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateMpegMultiplexer(IUnknown* outer, REFIID riid, void** ppv);
// The audio compressor category: one class and one device per compressing tag.
void RegisterAudioCompressors();

}  // namespace outside
