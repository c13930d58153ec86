// The AVI file as a tree of RIFF chunks. While a graph streams only room is
// reserved (every chunk records the offset it will occupy and sample data goes to
// the file writer at that offset); when streaming stops the counters are folded
// into the headers, the index is appended and every chunk writes its own bytes
// through the file writer's IStream.
#pragma once

#include <memory>
#include <vector>

#include <win32/threads.h>
#include <dshow/interfaces.h>
#include <dshow/types.h>
#include <dshow/uuids.h>

#include "chunk_records.h"

// A media type with its own copy of the format block.
struct CAviStreamType {
  AM_MEDIA_TYPE mt{};
  std::vector<BYTE> format;

  CAviStreamType() = default;
  explicit CAviStreamType(const AM_MEDIA_TYPE& from) { Assign(from); }
  void Assign(const AM_MEDIA_TYPE& from);
  bool IsEmpty() const { return mt.majortype == GUID_NULL && format.empty(); }
  // The bitmap header of a video format, or null when the type has none.
  const BITMAPINFOHEADER* BitmapHeader() const;
  // Bytes of the format block from the bitmap header onward.
  size_t BitmapBytes() const;
  const WAVEFORMATEX* WaveFormat() const;
  REFERENCE_TIME AvgTimePerFrame() const;
};

// The counters through which a run's sample statistics reach the headers.
struct tag_AviStats {
  DWORD videoChunks = 0;
  DWORD audioChunks = 0;
  DWORD largestVideo = 0;
  DWORD largestAudio = 0;
  DWORD audioBytes = 0;
  CAviStreamType videoType;  // empty when the file has no video
};

// Largest file the 32-bit RIFF sizes can describe.
constexpr ULONGLONG kAviMaxFileSize = 0xFFFFFFFFull;

class CRiffChunk {
 public:
  // `filePosition` is the running offset of the next chunk, owned by the
  // multiplexer instance; the chunk takes it as its position and advances it.
  CRiffChunk(ULONGLONG& filePosition, ULONGLONG size);
  virtual ~CRiffChunk() = default;
  virtual ULONGLONG GetSize() const { return m_size; }
  virtual HRESULT Write(IStream* stream);
  virtual const BYTE* GetHeader() const { return nullptr; }
  virtual void Finalize(tag_AviStats& stats) {}

  ULONGLONG Position() const { return m_position; }

 protected:
  void AdvanceFilePosition(ULONGLONG bytes) { m_filePosition += bytes; }
  HRESULT WriteAt(IStream* stream, ULONGLONG offset, const void* data, ULONG length) const;

  ULONGLONG& m_filePosition;
  ULONGLONG m_position;
  ULONGLONG m_size;
};

class CRiffBufferChunk : public CRiffChunk {
 public:
  CRiffBufferChunk(ULONGLONG& filePosition, DWORD fourcc, size_t length);
  const BYTE* GetHeader() const override { return m_buffer.data(); }

 protected:
  void SetChunkSize(DWORD size) { Put32(4, size); }
  void Put32(size_t offset, DWORD value);
  void Put16(size_t offset, WORD value);
  std::vector<BYTE> m_buffer;
};

class CRiffList : public CRiffChunk {
 public:
  CRiffList(ULONGLONG& filePosition, DWORD listFourcc, DWORD typeFourcc);
  ULONGLONG GetSize() const override;
  HRESULT Write(IStream* stream) override;
  const BYTE* GetHeader() const override { return m_header; }
  void Finalize(tag_AviStats& stats) override;

  template <class T, class... Args>
  T* AddList(Args&&... args) {
    auto* p = new T(m_filePosition, std::forward<Args>(args)...);
    m_lists.emplace_back(p);
    return p;
  }
  template <class T, class... Args>
  T* AddChunk(Args&&... args) {
    auto* p = new T(m_filePosition, std::forward<Args>(args)...);
    m_chunks.emplace_back(p);
    return p;
  }

 protected:
  virtual void FinalizeOwn(tag_AviStats& stats) {}

  BYTE m_header[12];
  std::vector<std::unique_ptr<CRiffList>> m_lists;
  std::vector<std::unique_ptr<CRiffChunk>> m_chunks;
};

class CAviMainHeaderChunk : public CRiffBufferChunk {
 public:
  CAviMainHeaderChunk(ULONGLONG& filePosition, const std::vector<CAviStreamType>& streams);
  void Finalize(tag_AviStats& stats) override;
};

class CAviStreamHeaderChunk : public CRiffBufferChunk {
 public:
  CAviStreamHeaderChunk(ULONGLONG& filePosition, const CAviStreamType& type);
  void Finalize(tag_AviStats& stats) override;

 private:
  bool m_video;
  WORD m_blockAlign = 0;
};

class CAviStreamFormatChunk : public CRiffBufferChunk {
 public:
  CAviStreamFormatChunk(ULONGLONG& filePosition, const CAviStreamType& type);
  HRESULT Write(IStream* stream) override;

 private:
  std::vector<BYTE> m_format;
};

class CAviStreamList : public CRiffList {
 public:
  CAviStreamList(ULONGLONG& filePosition, const CAviStreamType& type);
};

class CAviHeaderList : public CRiffList {
 public:
  CAviHeaderList(ULONGLONG& filePosition, const std::vector<CAviStreamType>& streams);
};

class CAviMoviList : public CRiffList {
 public:
  CAviMoviList(ULONGLONG& filePosition, const tag_ChunkSpill& spill);
  // Reserves the chunk at the current position: header, data, pad byte.
  // Reserves nothing when its record cannot be kept.
  HRESULT AddData(DWORD chunkId, DWORD length);
  ULONGLONG GetSize() const override { return CRiffList::GetSize() + m_dataBytes; }
  HRESULT Write(IStream* stream) override;
  size_t ChunkCount() const { return m_data.Count(); }
  CAviChunkRecords& Data() { return m_data; }

 private:
  CAviChunkRecords m_data;
  ULONGLONG m_dataBytes = 0;
};

class CAviIndexChunk : public CRiffBufferChunk {
 public:
  explicit CAviIndexChunk(ULONGLONG& filePosition);
  void AddEntries(CAviMoviList& movi);
  ULONGLONG GetSize() const override { return 8 + 16 * static_cast<ULONGLONG>(m_movi ? m_movi->ChunkCount() : 0); }
  // The entries are made from the movi list's records as they are written.
  HRESULT Write(IStream* stream) override;

 private:
  CAviMoviList* m_movi = nullptr;
};

class CAviFileChunk : public CRiffList {
 public:
  // Lays out the headers for the inputs connected now, in pin order.
  CAviFileChunk(ULONGLONG& filePosition, const std::vector<CAviStreamType>& streams,
                const tag_ChunkSpill& spill = {});
  // Reserves a data chunk for one sample of stream `stream`. Fails, reserving
  // nothing, when the file would outgrow what 32-bit RIFF sizes can hold or the
  // chunk's record cannot be kept.
  HRESULT AddData(ULONGLONG length, int stream, const AM_SAMPLE2_PROPERTIES& props);
  void GetStats(tag_AviStats& stats) const;
  HRESULT AppendIndex(IStream* stream);

 protected:
  void FinalizeOwn(tag_AviStats& stats) override { GetStats(stats); }

 private:
  std::vector<CAviStreamType> m_streams;
  CAviMoviList* m_movi = nullptr;
  DWORD m_videoChunks = 0, m_audioChunks = 0, m_audioBytes = 0, m_largestVideo = 0, m_largestAudio = 0;
};

// Writes a finished run: headers filled, index appended, file sized, tree written.
HRESULT FinishAviFile(CAviFileChunk& root, tag_AviStats& stats, IStream* stream);
