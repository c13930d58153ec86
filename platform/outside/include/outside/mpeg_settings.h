// The parameter blocks the MPEG encoders receive whole, shared with the
// application that fills them. Each field is 4 bytes on the original; here
// the strings are pointers, so only the order of the fields is kept.
#pragma once

#include <com/com.h>
#include <win32/base.h>

#ifndef SELVANE_MPEG_SETTINGS_DEFINED
#define SELVANE_MPEG_SETTINGS_DEFINED

struct tag_MpegAudioSettings {
  LONG bErrorProtection = 0;  // `mpeg_ErrProtection`: a CRC in every frame
  LONG bOriginal = 0;         // `mpeg_Original`
  LONG bCopyright = 0;        // `mpeg_Copyrigth`
  LONG bPrivate = 0;          // `mpeg_PrivateFlag`
  BSTR bstrDeEmphasis = nullptr;   // `mpeg_DeEmphasis`: "None", "50/15ms", "CCITT j.17"
  BSTR bstrSampleRate = nullptr;   // `mpeg_SampFreq`: "32000", "44100", "48000"
  BSTR bstrChannelMode = nullptr;  // `mpeg_ChannelMode`: "Stereo", "Joint - Stereo", "Dual Channel", "Mono"
  LONG nBitrate = 0;          // `mpeg_BitrateAudio`, kbit/s
  LONG nLayer = 0;            // `mpeg_Layer`: 0 Layer 1, 1 Layer 2
};

struct tag_MpegVideoSettings {
  LONG nQuantI = 0;           // `mpeg_QSFforIFrame`
  LONG nQuantP = 0;           // `mpeg_QSFforPFrame`
  LONG nQuantB = 0;           // `mpeg_QSFforBFrame`
  LONG nBitrateMode = 0;      // `mpeg_BitRateMode`: 1 constant bitrate
  LONG nBitrate = 0;          // `mpeg_BitrateVideo`, bytes per second
  LONG nField20 = 0;          // 12: pictures per group
  LONG nField24 = 0;          // 1
  LONG nField28 = 0;          // 0
  LONG nField32 = 0;          // 0
  BSTR bstrProfile = nullptr;       // "SIMPLE"
  LONG nField40 = 0;          // 0
  BSTR bstrFrameRate = nullptr;     // "25"
  BSTR bstrGopPattern = nullptr;    // "IBBPBBPBBPBBPBB"
  BSTR bstrPrecision = nullptr;     // "HALF"
  BSTR bstrQuantMatrix = nullptr;   // "LOGARITHMIC"
  BSTR bstrReference = nullptr;     // "DECODED"
  LONG aReserved[6] = {0, 0, 0, 0, 0, 0};
};

#endif
