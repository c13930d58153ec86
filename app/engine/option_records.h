// The option records the engine holds and a job reads through its pointers.
#pragma once

#include <com/com.h>
#include <outside/mpeg_settings.h>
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

// The MPEG audio and video parameter blocks (`tag_MpegAudioSettings`,
// `tag_MpegVideoSettings`) are passed whole to the MPEG encoders, so the
// encoders' header is the one definition. Each owns its strings; the fields
// of the video block from nField20 on are written by the conversion graph
// before every MPEG-1 graph.

// Stores a new string in an owning BSTR field, freeing the one it replaces.
void ReplaceOwnedString(BSTR& field, BSTR value);
