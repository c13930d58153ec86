// Image codecs: start-up and shutdown, the encoder list, and loading and saving
// images through the flat calls. Only files are read and written; there is no
// drawing surface.
#pragma once

#include <win32/base.h>

// Container format identifiers and encoder parameter categories.
DEFINE_GUID(ImageFormatBMP, 0xb96b3cab, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
// These format identifiers go out in ImageCodecInfo::FormatID. A save picks its writer from the
// encoder's class identifier instead, so passing one of these as clsidEncoder gives
// InvalidParameter.
DEFINE_GUID(ImageFormatJPEG, 0xb96b3cae, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(ImageFormatPNG, 0xb96b3caf, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(ImageFormatGIF, 0xb96b3cb0, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(ImageFormatTIFF, 0xb96b3cb1, 0x0728, 0x11d3, 0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
// ReadParameters accepts this category alone, and only when the encoder is the JPEG one.
DEFINE_GUID(EncoderQuality, 0x1d5be4b5, 0xfa4a, 0x452d, 0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb);

// The built-in encoders' class identifiers.
DEFINE_GUID(CLSID_BmpEncoder, 0x557cf400, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(CLSID_JpegEncoder, 0x557cf401, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(CLSID_GifEncoder, 0x557cf402, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(CLSID_TiffEncoder, 0x557cf405, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);
DEFINE_GUID(CLSID_PngEncoder, 0x557cf406, 0x1a04, 0x11d3, 0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e);

namespace Gdiplus {

enum Status {
  Ok = 0,
  // Covers an error raised inside libjpeg or libpng, and an encoder list request whose count or
  // size does not match the table.
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  // Also the fallback for an errno that FromErrno has no closer status for.
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  // The image does not fit the target format: a side above 65535 for GIF or 65500 for JPEG, or a
  // BMP file whose size exceeds its 32-bit size field.
  ValueOverflow = 11,
  AccessDenied = 12,
  // The data is not a BMP, or is a kind of BMP that is not read. Bad sizes or offsets in a
  // recognised header give InvalidParameter or OutOfMemory instead.
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};
typedef Status GpStatus;

enum DebugEventLevel { DebugEventLevelFatal, DebugEventLevelWarning };
typedef void(WINAPI* DebugEventProc)(DebugEventLevel level, CHAR* message);
typedef Status(WINAPI* NotificationHookProc)(ULONG_PTR* token);
typedef void(WINAPI* NotificationUnhookProc)(ULONG_PTR token);

struct GdiplusStartupInput {
  // GdiplusStartup accepts 1 to 3; the constructor fills in 1.
  UINT GdiplusVersion;
  DebugEventProc DebugEventCallback;
  // When this is TRUE, GdiplusStartup also needs a non-null output argument.
  BOOL SuppressBackgroundThread;
  BOOL SuppressExternalCodecs;
  GdiplusStartupInput(DebugEventProc callback = nullptr, BOOL suppressBackgroundThread = FALSE,
                      BOOL suppressExternalCodecs = FALSE)
      : GdiplusVersion(1),
        DebugEventCallback(callback),
        SuppressBackgroundThread(suppressBackgroundThread),
        SuppressExternalCodecs(suppressExternalCodecs) {}
};

// Filled before the token is issued. The hook stores 0 as its token and the unhook does nothing,
// so calling the pair has no further effect.
struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook;
  NotificationUnhookProc NotificationUnhook;
};

// Bits to be combined. The BMP entry carries encoder, decoder, bitmap and built-in, which makes
// 0x00010007; the other four lack the decoder bit and carry 0x00010005.
enum ImageCodecFlags {
  ImageCodecFlagsEncoder = 0x00000001,
  ImageCodecFlagsDecoder = 0x00000002,
  ImageCodecFlagsSupportBitmap = 0x00000004,
  ImageCodecFlagsSupportVector = 0x00000008,
  ImageCodecFlagsSeekableEncode = 0x00000010,
  ImageCodecFlagsBlockingDecode = 0x00000020,
  ImageCodecFlagsBuiltin = 0x00010000,
  ImageCodecFlagsSystem = 0x00020000,
  ImageCodecFlagsUser = 0x00040000,
};

// The text pointers lead into the same block as the entry array, so a copied entry is valid only
// while that block lives.
struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  // Null for the built-in entries, so test it before use.
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  // Patterns separated by semicolons, such as *.TIF;*.TIFF.
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  // Zero in the built-in entries, with SigPattern and SigMask null to match.
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

enum EncoderParameterValueType {
  EncoderParameterValueTypeByte = 1,
  EncoderParameterValueTypeASCII = 2,
  EncoderParameterValueTypeShort = 3,
  EncoderParameterValueTypeLong = 4,
  EncoderParameterValueTypeRational = 5,
  EncoderParameterValueTypeLongRange = 6,
  EncoderParameterValueTypeUndefined = 7,
  EncoderParameterValueTypeRationalRange = 8,
};

// The caller keeps ownership of Value. It is read while the save call checks its parameters,
// before any file is created.
struct EncoderParameter {
  GUID Guid;
  ULONG NumberOfValues;
  ULONG Type;
  VOID* Value;
};

struct EncoderParameters {
  UINT Count;
  // First element of an array of Count entries. For more than one, the caller allocates the extra
  // (Count - 1) * sizeof(EncoderParameter) bytes, because the reader indexes up to Count - 1.
  EncoderParameter Parameter[1];
};

// An image held in memory; the file it came from is not kept open.
struct GpImage;

// The token is written only on success, so a failed start leaves nothing to shut down.
Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void WINAPI GdiplusShutdown(ULONG_PTR token);

Status WINAPI GdipGetImageEncodersSize(UINT* numEncoders, UINT* size);
// Allocate the reported size in bytes, not numEncoders * sizeof(ImageCodecInfo), since the texts
// need room behind the entries.
Status WINAPI GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);
// On success the caller owns the image and releases it with GdipDisposeImage. Once both pointers
// are known to be non-null, a failure leaves *image null.
Status WINAPI GdipLoadImageFromFile(const WCHAR* filename, GpImage** image);
Status WINAPI GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                                  const EncoderParameters* encoderParams);
Status WINAPI GdipDisposeImage(GpImage* image);

namespace DllExports {
using Gdiplus::GdipDisposeImage;
using Gdiplus::GdipGetImageEncoders;
using Gdiplus::GdipGetImageEncodersSize;
using Gdiplus::GdipLoadImageFromFile;
using Gdiplus::GdipSaveImageToFile;
}  // namespace DllExports

}  // namespace Gdiplus

// The flat calls are reached without qualification as well, as callers of the
// flat interface expect.
using Gdiplus::GdipDisposeImage;
using Gdiplus::GdipGetImageEncoders;
using Gdiplus::GdipGetImageEncodersSize;
using Gdiplus::GdipLoadImageFromFile;
using Gdiplus::GdipSaveImageToFile;
using Gdiplus::GdiplusShutdown;
using Gdiplus::GdiplusStartup;
using Gdiplus::GpImage;
using Gdiplus::GpStatus;
