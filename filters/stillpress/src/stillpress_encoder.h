// The encoder object of Stillpress: one frame of the input connection into
// the bytes of a BMP, GIF, JPEG, PNG or TIFF file, written into one bounded
// output buffer. JPEG, PNG and TIFF go through the image codecs by way of a
// BMP and an encoded file in a private temporary folder.
#pragma once

#include <dshow/streams.h>

class CImageEncoderBase {
 public:
  virtual ~CImageEncoderBase();
  virtual const BITMAPINFOHEADER* GetBitmapInfoHeader() const { return nullptr; }
};

class CGdiplusConverter {
 public:
  virtual int GetQuality() const { return 0; }
  virtual ~CGdiplusConverter();

 protected:
  // Makes a folder only this user can enter and writes the BMP bytes into it.
  HRESULT WriteTempBmp(DWORD length, const BYTE* bytes);
  // Encodes the BMP written before with `encoder` and copies the file into
  // `out`; the folder and both files are gone afterwards whatever happens.
  HRESULT Convert(const CLSID& encoder, BYTE* out, long capacity, long* written);
  void RemoveTempFiles();

  int m_quality = 0;
  char m_inputPath[512] = {};
  char m_outputPath[512] = {};
  char m_folder[512] = {};
};

class CStillpressEncoder : public CImageEncoderBase, public CGdiplusConverter {
 public:
  const BITMAPINFOHEADER* GetBitmapInfoHeader() const override { return m_pHeader; }
  int GetQuality() const override { return m_quality; }

  void SetFormat(int format, int quality) {
    m_format = format;
    m_quality = quality;
  }
  int Format() const { return m_format; }
  int Quality() const { return m_quality; }

  // Points the header into the type's VIDEOINFOHEADER or VIDEOINFOHEADER2; null otherwise.
  void SetBitmapInfo(const CMediaType* pmt);
  // The encoded image's bytes in `out` (never more than `capacity`); a failing
  // result when nothing usable can be written.
  HRESULT Encode(const BYTE* frame, long length, BYTE* out, long capacity, long* written);
  HRESULT WriteBmp(const BYTE* frame, long length, BYTE* out, long capacity, long* written);

 private:
  int m_quality = 0;
  int m_format = 0;
  const BITMAPINFOHEADER* m_pHeader = nullptr;
  ULONG m_cbHeaderBlock = 0;  // format bytes from the header on: header and colour table
};
