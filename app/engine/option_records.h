// The option records the engine holds and a job reads through its pointers.
#pragma once

#include <com/com.h>
#include <win32/base.h>

// Images: the thumbnails of a conversion and the image jobs.
struct tag_ImageSettings {
  LONG nWidth = 0;        // `ImaWidth`
  LONG nHeight = 0;       // `ImaHeight`
  LONG nImageSource = 0;  // `ImaFromSource`: 0 snapshots of the written clip, 1 decoded source frames
  LONG bResize = 0;       // `ImaEnabled`
  LONG nCropLeft = 0;     // `ImCropLeft`
  LONG nCropTop = 0;      // `ImCropTop`
  LONG nCropRight = 0;    // `ImCropRight`
  LONG nCropBottom = 0;   // `ImCropBottom`
  LONG bCrop = 0;         // `ImUseCrop`
};

// The converted video.
struct tag_ResizeSettings {
  LONG nWidth = 0;        // `MoveWidth`
  LONG nHeight = 0;       // `MoveHeight`
  LONG nMode = 0;         // `State`: 0 stretch, 1 crop, 2 keep aspect, 3 keep aspect without letterbox
  LONG nCropLeft = 0;     // `VCropLeft`
  LONG nCropTop = 0;      // `VCropTop`
  LONG nCropRight = 0;    // `VCropRight`
  LONG nCropBottom = 0;   // `VCropBottom`
  LONG bCrop = 0;         // `VUseCrop`
};

struct tag_ColourSettings {
  LONG nOutputIndex = 0;  // `OutputDepth`
  LONG nInputIndex = 0;   // `InputDepth`
};

// Each 0 means no change.
struct tag_PcmFormatSettings {
  LONG nRateIndex = 0;     // `pcm_SamplingRate`: 1..9 select 8000 .. 48000 Hz
  LONG nChannels = 0;      // `pcm_Channell`: 1 mono, 2 stereo
  LONG nPrecision = 0;     // `pcm_Precision`: 1 8-bit, 2 16-bit
};

// Passed whole to the MPEG audio encoder. Owns its three strings.
struct tag_MpegAudioSettings {
  LONG bErrorProtection = 0;  // `mpeg_ErrProtection`
  LONG bOriginal = 0;         // `mpeg_Original`
  LONG bCopyright = 0;        // `mpeg_Copyrigth`
  LONG bPrivate = 0;          // `mpeg_PrivateFlag`
  BSTR bstrDeEmphasis = nullptr;   // `mpeg_DeEmphasis`
  BSTR bstrSampleRate = nullptr;   // `mpeg_SampFreq`
  BSTR bstrChannelMode = nullptr;  // `mpeg_ChannelMode`
  LONG nBitrate = 0;          // `mpeg_BitrateAudio`, kbit/s
  LONG nLayer = 0;            // `mpeg_Layer`: 0 layer 1, 1 layer 2
};

// Passed whole to the MPEG video encoder. The fields from nGopFrames on are
// written by the conversion graph before every MPEG-1 graph. Owns its strings.
struct tag_MpegVideoSettings {
  LONG nQuantI = 0;           // `mpeg_QSFforIFrame`
  LONG nQuantP = 0;           // `mpeg_QSFforPFrame`
  LONG nQuantB = 0;           // `mpeg_QSFforBFrame`
  LONG nBitrateMode = 0;      // `mpeg_BitRateMode`
  LONG nBitrate = 0;          // `mpeg_BitrateVideo`, bytes per second
  LONG nField20 = 0;          // 12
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

// Stores a new string in an owning BSTR field, freeing the one it replaces.
void ReplaceOwnedString(BSTR& field, BSTR value);
