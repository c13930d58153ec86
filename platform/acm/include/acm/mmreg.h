// Wave format records as they are stored in files: WAVEFORMATEX and the
// codec-specific records that extend it. The media framework's headers define
// WAVEFORMATEX under the same guard, so either may be included first.
#pragma once

#include <win32/base.h>

#include <win32/media_records.h>

#ifndef WAVE_FORMAT_UNKNOWN
#define WAVE_FORMAT_UNKNOWN 0x0000
#endif
#ifndef WAVE_FORMAT_PCM
#define WAVE_FORMAT_PCM 0x0001
#endif
#ifndef WAVE_FORMAT_ADPCM
#define WAVE_FORMAT_ADPCM 0x0002
#endif
#ifndef WAVE_FORMAT_IEEE_FLOAT
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#endif
#ifndef WAVE_FORMAT_ALAW
#define WAVE_FORMAT_ALAW 0x0006
#endif
#ifndef WAVE_FORMAT_MULAW
#define WAVE_FORMAT_MULAW 0x0007
#endif
#ifndef WAVE_FORMAT_IMA_ADPCM
#define WAVE_FORMAT_IMA_ADPCM 0x0011
#endif
#ifndef WAVE_FORMAT_DVI_ADPCM
// Both names are one value, so a switch can't list them as separate cases.
#define WAVE_FORMAT_DVI_ADPCM WAVE_FORMAT_IMA_ADPCM
#endif
#ifndef WAVE_FORMAT_GSM610
#define WAVE_FORMAT_GSM610 0x0031
#endif
#ifndef WAVE_FORMAT_MPEG
#define WAVE_FORMAT_MPEG 0x0050
#endif
#ifndef WAVE_FORMAT_MPEGLAYER3
#define WAVE_FORMAT_MPEGLAYER3 0x0055
#endif

#pragma pack(push, 1)
// The format without cbSize, as PCM-only drivers report it.
struct PCMWAVEFORMAT {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
};

struct ADPCMCOEFSET {
  SHORT iCoef1;
  SHORT iCoef2;
};

// With one-byte packing this is 18 + 2 + 2 + 7 * 4 = 50 bytes. The coefficient array has a fixed
// length of 7, whatever wNumCoef says.
struct ADPCMWAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wSamplesPerBlock;
  WORD wNumCoef;
  ADPCMCOEFSET aCoef[7];
};

struct IMAADPCMWAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wSamplesPerBlock;
};

struct GSM610WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wSamplesPerBlock;
};

// The bytes that follow WAVEFORMATEX in MPEGLAYER3WAVEFORMAT: 2 + 4 + 2 + 2 + 2 = 12.
#define MPEGLAYER3_WFX_EXTRA_BYTES 12
#define MPEGLAYER3_ID_UNKNOWN 0
#define MPEGLAYER3_ID_MPEG 1
#define MPEGLAYER3_ID_CONSTANTFRAMESIZE 2
#define MPEGLAYER3_FLAG_PADDING_ISO 0x00000000
#define MPEGLAYER3_FLAG_PADDING_ON 0x00000001
#define MPEGLAYER3_FLAG_PADDING_OFF 0x00000002

// The fields have to stay in this order and packed, since records are read and written as raw
// bytes. Natural alignment would pad the 30 bytes to 32.
struct MPEGLAYER3WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wID;
  DWORD fdwFlags;
  WORD nBlockSize;
  WORD nFramesPerBlock;
  WORD nCodecDelay;
};
#pragma pack(pop)

// These checks stop the build if a field or the packing changes the stored layout. The two 20-byte
// records are the 18 bytes of WAVEFORMATEX plus one WORD.
static_assert(sizeof(PCMWAVEFORMAT) == 16, "PCMWAVEFORMAT is 16 bytes");
static_assert(sizeof(ADPCMWAVEFORMAT) == 50, "ADPCMWAVEFORMAT is 50 bytes");
static_assert(sizeof(IMAADPCMWAVEFORMAT) == 20, "IMAADPCMWAVEFORMAT is 20 bytes");
static_assert(sizeof(GSM610WAVEFORMAT) == 20, "GSM610WAVEFORMAT is 20 bytes");
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30, "MPEGLAYER3WAVEFORMAT is 30 bytes");
