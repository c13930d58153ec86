// The outside filters are built-in classes: CoCreateInstance finds them
// without any registration in the registry.
#include "filters.h"

#include <com/com.h>

namespace {

struct Registration {
  Registration() {
    CoRegisterPlatformClass(CLSID_WavParser, "Wav Parser", outside::CreateWavParser);
    CoRegisterPlatformClass(CLSID_WavDest, "WavDest", outside::CreateWavDest);
    CoRegisterPlatformClass(CLSID_InfiniteTee, "Infinite Pin Tee", outside::CreateInfiniteTee);
    CoRegisterPlatformClass(CLSID_MpegAudioEncoder, "MPEG Audio Encoder", outside::CreateMpegAudioEncoderFilter);
    CoRegisterPlatformClass(CLSID_MpegVideoEncoder, "MPEG Video Encoder", outside::CreateMpegVideoEncoderFilter);
    CoRegisterPlatformClass(CLSID_MpegMultiplexer, "MPEG Multiplexer", outside::CreateMpegMultiplexer);
    outside::RegisterAudioCompressors();
  }
} g_registration;

}  // namespace
