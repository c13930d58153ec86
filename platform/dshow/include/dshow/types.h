// Records and codes of the media framework: media types and the format blocks
// that reach files (exact little-endian layouts), allocator and sample
// properties, filter and pin information, error and event codes, merits.
#pragma once

#include <com/unknown.h>
#include <win32/media_records.h>
#include <dshow/uuids.h>

// ---------------------------------------------------------------- codes
#define VFW_S_NO_MORE_ITEMS SELVANE_HR(0x00040103)
#define VFW_S_DUPLICATE_NAME SELVANE_HR(0x0004022D)
// The VFW_S_ values leave the top bit clear, so SUCCEEDED accepts them. A caller that must tell a
// partial or provisional result from plain S_OK has to compare against the exact code; checking
// for success alone hides it.
#define VFW_S_STATE_INTERMEDIATE SELVANE_HR(0x00040237)
#define VFW_S_PARTIAL_RENDER SELVANE_HR(0x00040242)
#define VFW_S_SOME_DATA_IGNORED SELVANE_HR(0x00040245)
#define VFW_S_CONNECTIONS_DEFERRED SELVANE_HR(0x00040246)
#define VFW_S_RESOURCE_NOT_NEEDED SELVANE_HR(0x00040250)
#define VFW_S_MEDIA_TYPE_IGNORED SELVANE_HR(0x00040254)
#define VFW_S_VIDEO_NOT_RENDERED SELVANE_HR(0x00040257)
#define VFW_S_AUDIO_NOT_RENDERED SELVANE_HR(0x00040258)
#define VFW_S_ESTIMATED SELVANE_HR(0x00040260)
#define VFW_S_STREAM_OFF SELVANE_HR(0x00040267)
#define VFW_S_CANT_CUE SELVANE_HR(0x00040268)
#define VFW_S_NO_STOP_TIME SELVANE_HR(0x00040270)

// The VFW_E_ values set the top bit, so FAILED catches them. The low word alone does not identify
// a code: 0x022D is both VFW_S_DUPLICATE_NAME and VFW_E_DUPLICATE_NAME, and only the severity bit
// separates them.
#define VFW_E_INVALIDMEDIATYPE SELVANE_HR(0x80040200)
#define VFW_E_INVALIDSUBTYPE SELVANE_HR(0x80040201)
#define VFW_E_NEED_OWNER SELVANE_HR(0x80040202)
#define VFW_E_ENUM_OUT_OF_SYNC SELVANE_HR(0x80040203)
#define VFW_E_ALREADY_CONNECTED SELVANE_HR(0x80040204)
#define VFW_E_FILTER_ACTIVE SELVANE_HR(0x80040205)
#define VFW_E_NO_TYPES SELVANE_HR(0x80040206)
#define VFW_E_NO_ACCEPTABLE_TYPES SELVANE_HR(0x80040207)
#define VFW_E_INVALID_DIRECTION SELVANE_HR(0x80040208)
#define VFW_E_NOT_CONNECTED SELVANE_HR(0x80040209)
#define VFW_E_NO_ALLOCATOR SELVANE_HR(0x8004020A)
#define VFW_E_RUNTIME_ERROR SELVANE_HR(0x8004020B)
#define VFW_E_BUFFER_NOTSET SELVANE_HR(0x8004020C)
#define VFW_E_BUFFER_OVERFLOW SELVANE_HR(0x8004020D)
#define VFW_E_BADALIGN SELVANE_HR(0x8004020E)
#define VFW_E_ALREADY_COMMITTED SELVANE_HR(0x8004020F)
#define VFW_E_BUFFERS_OUTSTANDING SELVANE_HR(0x80040210)
#define VFW_E_NOT_COMMITTED SELVANE_HR(0x80040211)
#define VFW_E_SIZENOTSET SELVANE_HR(0x80040212)
#define VFW_E_NO_CLOCK SELVANE_HR(0x80040213)
#define VFW_E_NO_SINK SELVANE_HR(0x80040214)
#define VFW_E_NO_INTERFACE SELVANE_HR(0x80040215)
#define VFW_E_NOT_FOUND SELVANE_HR(0x80040216)
#define VFW_E_CANNOT_CONNECT SELVANE_HR(0x80040217)
#define VFW_E_CANNOT_RENDER SELVANE_HR(0x80040218)
#define VFW_E_CHANGING_FORMAT SELVANE_HR(0x80040219)
#define VFW_E_STATE_CHANGED SELVANE_HR(0x80040223)
#define VFW_E_NOT_STOPPED SELVANE_HR(0x80040224)
#define VFW_E_NOT_PAUSED SELVANE_HR(0x80040225)
#define VFW_E_NOT_RUNNING SELVANE_HR(0x80040226)
#define VFW_E_WRONG_STATE SELVANE_HR(0x80040227)
#define VFW_E_START_TIME_AFTER_END SELVANE_HR(0x80040228)
#define VFW_E_INVALID_RECT SELVANE_HR(0x80040229)
#define VFW_E_TYPE_NOT_ACCEPTED SELVANE_HR(0x8004022A)
#define VFW_E_SAMPLE_REJECTED SELVANE_HR(0x8004022B)
#define VFW_E_SAMPLE_REJECTED_EOS SELVANE_HR(0x8004022C)
#define VFW_E_DUPLICATE_NAME SELVANE_HR(0x8004022D)
#define VFW_E_TIMEOUT SELVANE_HR(0x8004022E)
#define VFW_E_INVALID_FILE_FORMAT SELVANE_HR(0x8004022F)
#define VFW_E_ENUM_OUT_OF_RANGE SELVANE_HR(0x80040230)
#define VFW_E_CIRCULAR_GRAPH SELVANE_HR(0x80040231)
#define VFW_E_NOT_ALLOWED_TO_SAVE SELVANE_HR(0x80040232)
#define VFW_E_TIME_ALREADY_PASSED SELVANE_HR(0x80040233)
#define VFW_E_ALREADY_CANCELLED SELVANE_HR(0x80040234)
#define VFW_E_CORRUPT_GRAPH_FILE SELVANE_HR(0x80040235)
#define VFW_E_ADVISE_ALREADY_SET SELVANE_HR(0x80040236)
#define VFW_E_NO_ADVISE_SET SELVANE_HR(0x80040239)
#define VFW_E_UNKNOWN_FILE_TYPE SELVANE_HR(0x80040240)
#define VFW_E_CANNOT_LOAD_SOURCE_FILTER SELVANE_HR(0x80040241)
#define VFW_E_FILE_TOO_SHORT SELVANE_HR(0x80040243)
#define VFW_E_INVALID_FILE_VERSION SELVANE_HR(0x80040244)
#define VFW_E_INVALID_CLSID SELVANE_HR(0x80040247)
// Not the same code as VFW_E_INVALIDMEDIATYPE (0x80040200), despite the near-identical name. A
// comparison against one does not match the other.
#define VFW_E_INVALID_MEDIA_TYPE SELVANE_HR(0x80040248)
#define VFW_E_SAMPLE_TIME_NOT_SET SELVANE_HR(0x80040249)
#define VFW_E_MEDIA_TIME_NOT_SET SELVANE_HR(0x80040251)
#define VFW_E_NO_TIME_FORMAT_SET SELVANE_HR(0x80040252)
#define VFW_E_NO_DECOMPRESSOR SELVANE_HR(0x80040255)
#define VFW_E_NO_AUDIO_HARDWARE SELVANE_HR(0x80040256)
#define VFW_E_UNSUPPORTED_AUDIO SELVANE_HR(0x8004025C)
#define VFW_E_UNSUPPORTED_VIDEO SELVANE_HR(0x8004025D)
#define VFW_E_NOT_IN_GRAPH SELVANE_HR(0x8004025F)
#define VFW_E_NO_TIME_FORMAT SELVANE_HR(0x80040261)
#define VFW_E_READ_ONLY SELVANE_HR(0x80040262)
#define VFW_E_BUFFER_UNDERFLOW SELVANE_HR(0x80040264)
#define VFW_E_UNSUPPORTED_STREAM SELVANE_HR(0x80040265)
#define VFW_E_NO_TRANSPORT SELVANE_HR(0x80040266)
#define VFW_E_BAD_KEY SELVANE_HR(0x800403F2)

// ---------------------------------------------------------------- event codes
#define EC_SYSTEMBASE 0x00
// Application-defined event codes start here; the EC_ codes below all stay under this value, so
// the two ranges cannot collide.
#define EC_USER 0x8000
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03
#define EC_TIME 0x04
#define EC_REPAINT 0x05
#define EC_STREAM_ERROR_STOPPED 0x06
#define EC_STREAM_ERROR_STILLPLAYING 0x07
#define EC_ERROR_STILLPLAYING 0x08
#define EC_PALETTE_CHANGED 0x09
#define EC_VIDEO_SIZE_CHANGED 0x0A
#define EC_QUALITY_CHANGE 0x0B
#define EC_SHUTTING_DOWN 0x0C
#define EC_CLOCK_CHANGED 0x0D
#define EC_PAUSED 0x0E
#define EC_OPENING_FILE 0x10
#define EC_BUFFERING_DATA 0x11
#define EC_FULLSCREEN_LOST 0x12
#define EC_ACTIVATE 0x13
#define EC_NEED_RESTART 0x14
#define EC_WINDOW_DESTROYED 0x15
#define EC_DISPLAY_CHANGED 0x16
#define EC_STARVATION 0x17
#define EC_OLE_EVENT 0x18
#define EC_NOTIFY_WINDOW 0x19
#define EC_STREAM_CONTROL_STOPPED 0x1A
#define EC_STREAM_CONTROL_STARTED 0x1B
#define EC_END_OF_SEGMENT 0x1C
#define EC_SEGMENT_STARTED 0x1D
#define EC_LENGTH_CHANGED 0x1E
#define EC_DEVICE_LOST 0x1F
#define EC_STEP_COMPLETE 0x24
#define EC_STATE_CHANGE 0x32
#define EC_GRAPH_CHANGED 0x50
#define EC_CLOCK_UNSET 0x51

// ---------------------------------------------------------------- merits
#define MERIT_PREFERRED 0x800000
#define MERIT_NORMAL 0x600000
#define MERIT_UNLIKELY 0x400000
#define MERIT_DO_NOT_USE 0x200000
// Both compressor merits lie below MERIT_DO_NOT_USE, so a search whose minimum merit is above that
// value leaves compressors out and they have to be chosen explicitly. The hardware value is 0x50
// higher, which ranks it ahead of software when sorted by merit.
#define MERIT_SW_COMPRESSOR 0x100000
#define MERIT_HW_COMPRESSOR 0x100050

// ---------------------------------------------------------------- media type
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  // Meaningful only when bFixedSizeSamples is set; with variable-size samples the length has to
  // come from each sample.
  ULONG lSampleSize;
  // Says which record pbFormat points to. Check this GUID and that cbFormat covers the record
  // before casting pbFormat, since the pointer itself carries no type or length.
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  // A separately allocated block of cbFormat bytes, from the COM task allocator by convention.
  // Plain struct assignment copies only the pointer, so two media types would then free the same
  // block; a real copy duplicates the block and adds a reference to pUnk when it is not null.
  BYTE* pbFormat;
};
typedef AM_MEDIA_TYPE* PAM_MEDIA_TYPE;

// ---------------------------------------------------------------- format blocks
// These records are written into files and exchanged as format blocks, so their
// layouts are fixed: natural alignment of fixed-width fields, little-endian.

#ifndef WAVE_FORMAT_PCM
#define WAVE_FORMAT_PCM 0x0001
#endif
#ifndef WAVE_FORMAT_IEEE_FLOAT
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#endif
#ifndef WAVE_FORMAT_MPEG
#define WAVE_FORMAT_MPEG 0x0050
#endif
#ifndef WAVE_FORMAT_MPEGLAYER3
#define WAVE_FORMAT_MPEGLAYER3 0x0055
#endif

// The two rectangles take 32 bytes and the two DWORDs bring the offset to 40, so the 8-byte
// AvgTimePerFrame is aligned without padding. The header follows at 48 and its 40 bytes end the
// record at 88. A format block may be longer, as a palette or colour masks can follow bmiHeader.
struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  // Frame duration in 100 ns units, not a rate: 25 frames per second is 10,000,000 / 25 = 400,000.
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
// These checks stop the build if a field is added, reordered or changes width, since the record
// would no longer match the bytes stored in files.
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER is 88 bytes");
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40, "AvgTimePerFrame at 40");
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48, "bmiHeader at 48");

struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  union {
    DWORD dwControlFlags;
    DWORD dwReserved1;
  };
  DWORD dwReserved2;
  // Sits at offset 72 here, against 48 in VIDEOINFOHEADER, because of the six DWORDs in between.
  // The HEADER macro casts to VIDEOINFOHEADER, so it must not be used on this record or on
  // MPEG2VIDEOINFO.
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 is 112 bytes");

struct MPEG1VIDEOINFO {
  VIDEOINFOHEADER hdr;
  DWORD dwStartTimeCode;
  DWORD cbSequenceHeader;
  // First byte of a variable-length tail holding cbSequenceHeader bytes. Allocate with
  // SIZE_MPEG1VIDEOINFO rather than sizeof, which counts this placeholder and trailing padding
  // instead of the real tail.
  BYTE bSequenceHeader[1];
};
// The tail starts at offset 96, so a 140-byte sequence header gives 96 + 140 = 236 bytes. The
// macro reads cbSequenceHeader through p, so that field must be set first, and must be checked
// against cbFormat when the block comes from elsewhere.
#define SIZE_MPEG1VIDEOINFO(p) (offsetof(MPEG1VIDEOINFO, bSequenceHeader) + (p)->cbSequenceHeader)
#define MPEG1_SEQUENCE_INFO(p) ((const BYTE*)(p)->bSequenceHeader)

struct MPEG2VIDEOINFO {
  VIDEOINFOHEADER2 hdr;
  DWORD dwStartTimeCode;
  // Counts bytes, although the tail is declared as DWORDs. SIZE_MPEG2VIDEOINFO adds it unscaled to
  // the tail's offset of 132, so 20 bytes of header data give 152.
  DWORD cbSequenceHeader;
  DWORD dwProfile;
  DWORD dwLevel;
  DWORD dwFlags;
  DWORD dwSequenceHeader[1];
};
#define SIZE_MPEG2VIDEOINFO(p) (offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + (p)->cbSequenceHeader)

// Helpers on video format blocks.
#define HEADER(pVideoInfo) (&(((VIDEOINFOHEADER*)(pVideoInfo))->bmiHeader))
// Bytes per row, rounded up to a whole number of 32-bit words. Three pixels at 24 bits are 72
// bits; adding 31 gives 103, masking gives 96, and the shift gives 12 bytes. The argument is a
// header, not a pointer, and width times bit count plus 31 must fit a signed 32-bit value.
#define DIBWIDTHBYTES(bi) ((DWORD)(((((bi).biWidth * (bi).biBitCount) + 31) & ~31) >> 3))
// A negative biHeight marks a top-down image, so its sign is dropped before multiplying: 3 by -2
// pixels at 24 bits is 2 * 12 = 24 bytes. biSizeImage is not consulted, so the result holds only
// for uncompressed images. The argument is evaluated several times and must have no side effects.
#define DIBSIZE(bi) ((bi).biHeight < 0 ? (-1) * (bi).biHeight * DIBWIDTHBYTES(bi) : (bi).biHeight * DIBWIDTHBYTES(bi))

// ---------------------------------------------------------------- allocator and samples
struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  // Bytes reserved in front of the cbBuffer data bytes and not counted in them, so each buffer
  // needs at least cbPrefix + cbBuffer bytes plus whatever cbAlign adds.
  LONG cbPrefix;
};

enum tagAM_SAMPLE_PROPERTY_FLAGS {
  AM_SAMPLE_SPLICEPOINT = 0x1,
  AM_SAMPLE_PREROLL = 0x2,
  AM_SAMPLE_DATADISCONTINUITY = 0x4,
  AM_SAMPLE_TYPECHANGED = 0x8,
  // Covers tStart only; tStop counts only when AM_SAMPLE_STOPVALID is set too. Test the flags
  // before using the times, because zero is a legitimate time.
  AM_SAMPLE_TIMEVALID = 0x10,
  AM_SAMPLE_TIMEDISCONTINUITY = 0x40,
  AM_SAMPLE_FLUSH_ON_PAUSE = 0x80,
  AM_SAMPLE_STOPVALID = 0x100,
  AM_SAMPLE_ENDOFSTREAM = 0x200,
  // This and AM_STREAM_CONTROL are values for dwStreamId, not bits for dwSampleFlags.
  // AM_STREAM_CONTROL equals AM_SAMPLE_SPLICEPOINT numerically, so putting it in the wrong field
  // would mark a sync point.
  AM_STREAM_MEDIA = 0,
  AM_STREAM_CONTROL = 1
};

struct AM_SAMPLE2_PROPERTIES {
  DWORD cbData;
  DWORD dwTypeSpecificFlags;
  DWORD dwSampleFlags;
  // Bytes of valid data in the buffer, at most cbBuffer, which is the capacity.
  LONG lActual;
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStreamId;
  AM_MEDIA_TYPE* pMediaType;
  BYTE* pbBuffer;
  LONG cbBuffer;
};

// GetBuffer flags
#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
#define AM_GBF_NOWAIT 4
#define AM_GBF_NODDSURFACELOCK 8

// ---------------------------------------------------------------- filters and pins
struct IBaseFilter;
struct IFilterGraph;
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct PIN_INFO {
  IBaseFilter* pFilter;  // holds a reference the caller releases
  PIN_DIRECTION dir;
  // Fixed storage including the terminating null, so at most 127 characters of a name fit.
  WCHAR achName[MAX_PIN_NAME];
};
struct FILTER_INFO {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;  // holds a reference the caller releases (null when not in a graph)
};

// ---------------------------------------------------------------- seeking
enum AM_SEEKING_SeekingFlags {
  AM_SEEKING_NoPositioning = 0x0,
  AM_SEEKING_AbsolutePositioning = 0x1,
  AM_SEEKING_RelativePositioning = 0x2,
  AM_SEEKING_IncrementalPositioning = 0x3,
  // The low two bits form one value, not two flags: incremental (0x3) contains the bits of both
  // absolute and relative. Mask before comparing. For 0x5, masking gives 0x1, absolute
  // positioning, with AM_SEEKING_SeekToKeyFrame left over as a modifier.
  AM_SEEKING_PositioningBitsMask = 0x3,
  AM_SEEKING_SeekToKeyFrame = 0x4,
  AM_SEEKING_ReturnTime = 0x8,
  AM_SEEKING_Segment = 0x10,
  AM_SEEKING_NoFlush = 0x20
};
enum AM_SEEKING_SEEKING_CAPABILITIES {
  AM_SEEKING_CanSeekAbsolute = 0x1,
  AM_SEEKING_CanSeekForwards = 0x2,
  AM_SEEKING_CanSeekBackwards = 0x4,
  AM_SEEKING_CanGetCurrentPos = 0x8,
  AM_SEEKING_CanGetStopPos = 0x10,
  AM_SEEKING_CanGetDuration = 0x20,
  AM_SEEKING_CanPlayBackwards = 0x40,
  AM_SEEKING_CanDoSegments = 0x80,
  AM_SEEKING_Source = 0x100
};

// ---------------------------------------------------------------- quality
enum QualityMessageType { Famine = 0, Flood = 1 };
struct Quality {
  QualityMessageType Type;
  // In thousandths of the current rate: 1000 means no change, 800 asks for 80 percent of the data.
  LONG Proportion;
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
};

// ---------------------------------------------------------------- filter mapper records
struct REGPINTYPES {
  const CLSID* clsMajorType;
  const CLSID* clsMinorType;
};
struct REGFILTERPINS {
  LPCWSTR strName;
  BOOL bRendered;
  BOOL bOutput;
  BOOL bZero;
  BOOL bMany;
  const CLSID* clsConnectsToFilter;
  LPCWSTR strConnectsToPin;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
};
struct REGPINMEDIUM {
  CLSID clsMedium;
  DWORD dw1;
  DWORD dw2;
};
// Packs the BOOL fields of REGFILTERPINS into dwFlags of REGFILTERPINS2. An output pin that allows
// many instances is 0x8 | 0x4 = 0xC. The bit order differs from the order of the BOOL fields.
enum { REG_PINFLAG_B_ZERO = 0x1, REG_PINFLAG_B_RENDERER = 0x2, REG_PINFLAG_B_MANY = 0x4, REG_PINFLAG_B_OUTPUT = 0x8 };
struct REGFILTERPINS2 {
  DWORD dwFlags;
  UINT cInstances;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
  UINT nMediums;
  const REGPINMEDIUM* lpMedium;
  const CLSID* clsPinCategory;
};
struct REGFILTER2 {
  DWORD dwVersion;  // 1: rgPins, 2: rgPins2
  DWORD dwMerit;
  // dwVersion selects the arm. Both are a count followed by a pointer and share storage, so
  // reading the wrong one yields a plausible count but walks the array with the wrong record type.
  union {
    struct {
      ULONG cPins;
      const REGFILTERPINS* rgPins;
    };
    struct {
      ULONG cPins2;
      const REGFILTERPINS2* rgPins2;
    };
  };
};
// EnumMatchingFilters flag
#define MERIT_ANY_FLAG 0

// ---------------------------------------------------------------- automation-style values
typedef double REFTIME;          // seconds
typedef LONG_PTR OAEVENT;
typedef LONG_PTR OAHWND;
typedef LONG OAFilterState;
// Automation's true has all bits set, so it does not equal TRUE (1). Test such values against
// OAFALSE instead of comparing with TRUE.
#define OATRUE (-1)
#define OAFALSE (0)

// File sink modes
enum AM_FILESINK_FLAGS { AM_FILE_OVERWRITE = 0x1 };

// Filter misc flags; the last bit is this platform's: a filter that needs the
// graph's real-time reference clock (a renderer that shows frames in time)
// sets it, so that graphs without such a filter run as fast as data flows.
enum AM_FILTER_MISC_FLAGS {
  AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1,
  AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2,
  AM_FILTER_MISC_FLAGS_WANTS_CLOCK = 0x10000
};

// Video compression capabilities and dialogs
enum CompressionCaps {
  CompressionCaps_CanQuality = 0x1,
  CompressionCaps_CanCrunch = 0x2,
  CompressionCaps_CanKeyFrame = 0x4,
  CompressionCaps_CanBFrame = 0x8,
  CompressionCaps_CanWindow = 0x10
};
enum VfwCompressDialogs {
  VfwCompressDialog_Config = 0x1,
  VfwCompressDialog_About = 0x2,
  // The query values ask whether a dialog is available without showing it.
  VfwCompressDialog_QueryConfig = 0x4,
  VfwCompressDialog_QueryAbout = 0x8
};

// Stream capability records for IAMStreamConfig::GetStreamCaps
struct AUDIO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG MinimumChannels;
  ULONG MaximumChannels;
  ULONG ChannelsGranularity;
  ULONG MinimumBitsPerSample;
  ULONG MaximumBitsPerSample;
  // Step between the minimum and maximum: 8 to 16 bits with a granularity of 8 allows 8 and 16.
  ULONG BitsPerSampleGranularity;
  ULONG MinimumSampleFrequency;
  ULONG MaximumSampleFrequency;
  ULONG SampleFrequencyGranularity;
};
struct VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG VideoStandard;
  SIZE InputSize;
  SIZE MinCroppingSize;
  SIZE MaxCroppingSize;
  int CropGranularityX;
  int CropGranularityY;
  int CropAlignX;
  int CropAlignY;
  SIZE MinOutputSize;
  SIZE MaxOutputSize;
  int OutputGranularityX;
  int OutputGranularityY;
  int StretchTapsX;
  int StretchTapsY;
  int ShrinkTapsX;
  int ShrinkTapsY;
  // Intervals are in 100 ns units, so the minimum interval is the highest frame rate: 333,333 is
  // about 30 frames per second.
  LONGLONG MinFrameInterval;
  LONGLONG MaxFrameInterval;
  LONG MinBitsPerSecond;
  LONG MaxBitsPerSecond;
};
