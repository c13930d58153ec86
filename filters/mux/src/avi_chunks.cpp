/*
 * Builds an AVI file as a tree of RIFF chunks whose places are fixed early and whose bytes are
 * written last. Each chunk takes the shared file position as its own and moves it on by its size,
 * so the order of construction is the order in the file. AddData records the place, id and length
 * of a data chunk but does not write its payload. At the end Finalize puts the collected counts
 * into the headers, AppendIndex reserves the index and sets the stream's size, and Write seeks to
 * each chunk and stores its header bytes.
 */
#include "avi_chunks.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr DWORD Fourcc(const char (&s)[5]) { return MAKEFOURCC(s[0], s[1], s[2], s[3]); }

// Little-endian on any host: 0x11223344 is stored as 44 33 22 11.
void Store32(BYTE* p, DWORD v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
  p[2] = BYTE(v >> 16);
  p[3] = BYTE(v >> 24);
}

ULONGLONG RoundUpEven(ULONGLONG n) { return n + (n & 1); }

// Chunk id of a stream's data: two decimal digits and a two-letter type code.
DWORD DataChunkId(int stream, const char code[2]) {
  // Stream 1 with "wb" gives "01wb". Hundreds are dropped, so ids are distinct for streams 0 to
  // 99.
  return MAKEFOURCC('0' + (stream / 10) % 10, '0' + stream % 10, code[0], code[1]);
}

}  // namespace

// ---------------------------------------------------------------- stream type

void CAviStreamType::Assign(const AM_MEDIA_TYPE& from) {
  mt = from;
  if (from.pbFormat && from.cbFormat)
    format.assign(from.pbFormat, from.pbFormat + from.cbFormat);
  else
    format.clear();
  // The copied structure still holds the caller's pointers. They are cleared, and cbFormat follows
  // the copy in format: 0 when the source had a size but no block.
  mt.pbFormat = nullptr;
  mt.pUnk = nullptr;
  mt.cbFormat = static_cast<ULONG>(format.size());
}

// Null for audio and for a block shorter than its header structure; the code below takes a
// non-null result to mean video. The pointer leads into format and is valid only while that vector
// is unchanged.
const BITMAPINFOHEADER* CAviStreamType::BitmapHeader() const {
  size_t offset;
  if (mt.formattype == FORMAT_VideoInfo && format.size() >= sizeof(VIDEOINFOHEADER))
    offset = offsetof(VIDEOINFOHEADER, bmiHeader);
  else if (mt.formattype == FORMAT_VideoInfo2 && format.size() >= sizeof(VIDEOINFOHEADER2))
    offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
  else
    return nullptr;
  return reinterpret_cast<const BITMAPINFOHEADER*>(format.data() + offset);
}

size_t CAviStreamType::BitmapBytes() const {
  const BITMAPINFOHEADER* bih = BitmapHeader();
  return bih ? format.size() - (reinterpret_cast<const BYTE*>(bih) - format.data()) : 0;
}

const WAVEFORMATEX* CAviStreamType::WaveFormat() const {
  if (mt.formattype == FORMAT_WaveFormatEx && format.size() >= sizeof(WAVEFORMATEX))
    return reinterpret_cast<const WAVEFORMATEX*>(format.data());
  return nullptr;
}

REFERENCE_TIME CAviStreamType::AvgTimePerFrame() const {
  // Both video headers keep AvgTimePerFrame at the same offset.
  if (!BitmapHeader()) return 0;
  REFERENCE_TIME t;
  std::memcpy(&t, format.data() + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), sizeof t);
  return t;
}

// ---------------------------------------------------------------- base chunks

CRiffChunk::CRiffChunk(ULONGLONG& filePosition, ULONGLONG size)
    : m_filePosition(filePosition), m_position(filePosition), m_size(size) {
  // m_position already holds the old value, so the chunk starts where the one before it ended.
  AdvanceFilePosition(size);
}

HRESULT CRiffChunk::WriteAt(IStream* stream, ULONGLONG offset, const void* data, ULONG length) const {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  HRESULT hr = stream->Seek(to, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = stream->Write(data, length, &written);
  if (FAILED(hr)) return hr;
  // A short write that reports success still counts as a failure.
  return written == length ? S_OK : STG_E_MEDIUMFULL;
}

// Writes m_size bytes from the header buffer, so a class whose m_size exceeds that buffer needs
// its own Write, as CAviStreamFormatChunk has.
HRESULT CRiffChunk::Write(IStream* stream) {
  const BYTE* header = GetHeader();
  if (!header) return S_OK;
  return WriteAt(stream, m_position, header, static_cast<ULONG>(m_size));
}

CRiffBufferChunk::CRiffBufferChunk(ULONGLONG& filePosition, DWORD fourcc, size_t length)
    : CRiffChunk(filePosition, length), m_buffer(length, 0) {
  Put32(0, fourcc);
  // length includes the 8 bytes of id and size, which the size field leaves out: 64 gives 56.
  SetChunkSize(static_cast<DWORD>(length - 8));
}

void CRiffBufferChunk::Put32(size_t offset, DWORD value) { Store32(&m_buffer[offset], value); }

void CRiffBufferChunk::Put16(size_t offset, WORD value) {
  m_buffer[offset] = BYTE(value);
  m_buffer[offset + 1] = BYTE(value >> 8);
}

CRiffList::CRiffList(ULONGLONG& filePosition, DWORD listFourcc, DWORD typeFourcc)
    : CRiffChunk(filePosition, 12) {
  Store32(m_header, listFourcc);
  Store32(m_header + 4, 4);
  Store32(m_header + 8, typeFourcc);
}

ULONGLONG CRiffList::GetSize() const {
  ULONGLONG total = 12;
  for (const auto& l : m_lists) total += l->GetSize();
  // Chunks are counted with their pad byte. Lists need no rounding, being 12 bytes plus parts that
  // are already even.
  for (const auto& c : m_chunks) total += RoundUpEven(c->GetSize());
  return total;
}

HRESULT CRiffList::Write(IStream* stream) {
  // The size is worked out here because contents are added after construction. A failure below
  // does not stop the remaining parts, and the first one is returned.
  Store32(m_header + 4, static_cast<DWORD>(GetSize() - 8));
  HRESULT result = CRiffChunk::Write(stream);
  for (const auto& l : m_lists) {
    HRESULT hr = l->Write(stream);
    if (SUCCEEDED(result) && FAILED(hr)) result = hr;
  }
  for (const auto& c : m_chunks) {
    HRESULT hr = c->Write(stream);
    if (SUCCEEDED(result) && FAILED(hr)) result = hr;
  }
  return result;
}

void CRiffList::Finalize(tag_AviStats& stats) {
  FinalizeOwn(stats);
  for (const auto& l : m_lists) l->Finalize(stats);
  for (const auto& c : m_chunks) c->Finalize(stats);
}

// ---------------------------------------------------------------- headers

CAviMainHeaderChunk::CAviMainHeaderChunk(ULONGLONG& filePosition, const std::vector<CAviStreamType>& streams)
    : CRiffBufferChunk(filePosition, Fourcc("avih"), 64) {
  constexpr size_t b = 8;  // body offset
  Put32(b + 4, 5151795);   // dwMaxBytesPerSec
  Put32(b + 12, 0x30);     // has index, must use index
  Put32(b + 16, 1);        // dwTotalFrames until the counts are in
  Put32(b + 24, static_cast<DWORD>(streams.size()));
  // The first video stream sets the picture size; with audio only, both fields keep the buffer's
  // zeros.
  for (const auto& s : streams) {
    if (const BITMAPINFOHEADER* bih = s.BitmapHeader()) {
      Put32(b + 32, static_cast<DWORD>(bih->biWidth));
      Put32(b + 36, static_cast<DWORD>(bih->biHeight));
      break;
    }
  }
}

void CAviMainHeaderChunk::Finalize(tag_AviStats& stats) {
  constexpr size_t b = 8;
  if (!stats.videoType.IsEmpty())
    Put32(b + 0, static_cast<DWORD>(static_cast<ULONGLONG>(stats.videoType.AvgTimePerFrame()) / 10));
  Put32(b + 16, stats.videoChunks + 1);
  Put32(b + 28, stats.largestVideo + stats.largestAudio + 8);
}

CAviStreamHeaderChunk::CAviStreamHeaderChunk(ULONGLONG& filePosition, const CAviStreamType& type)
    : CRiffBufferChunk(filePosition, Fourcc("strh"), 64) {
  constexpr size_t b = 8;
  const BITMAPINFOHEADER* bih = type.BitmapHeader();
  m_video = bih != nullptr;
  if (m_video) {
    Put32(b + 0, Fourcc("vids"));
    DWORD handler = bih->biCompression;
    if (handler == BI_RGB || handler == BI_BITFIELDS) handler = Fourcc("DIB ");
    Put32(b + 4, handler);
    // Units per second. Finalize stores the frame time in 100 ns units as the scale, so 10000000 /
    // 400000 gives 25 frames per second.
    Put32(b + 24, 10000000);
  } else {
    Put32(b + 0, Fourcc("auds"));
    if (const WAVEFORMATEX* wfx = type.WaveFormat()) {
      m_blockAlign = wfx->nBlockAlign;
      Put32(b + 20, wfx->nBlockAlign);
      // Rate over scale gives sample blocks per second: 176400 / 4 = 44100.
      Put32(b + 24, wfx->nAvgBytesPerSec);
      Put32(b + 44, wfx->nBlockAlign);
    }
    Put32(b + 40, 0xFFFFFFFFu);
  }
}

void CAviStreamHeaderChunk::Finalize(tag_AviStats& stats) {
  constexpr size_t b = 8;
  if (m_video) {
    Put32(b + 20, static_cast<DWORD>(static_cast<ULONGLONG>(stats.videoType.AvgTimePerFrame())));
    Put32(b + 32, stats.videoChunks);
    Put32(b + 36, stats.largestVideo);
  } else {
    // Audio length is counted in blocks: 176400 bytes at 4 per block give 44100. A block size of 0
    // gives 0 and avoids the division.
    Put32(b + 32, m_blockAlign ? stats.audioBytes / m_blockAlign : 0);
    Put32(b + 36, stats.largestAudio);
  }
}

namespace {

// The bytes of a stream's "strf" body.
std::vector<BYTE> StreamFormatBytes(const CAviStreamType& type) {
  const BITMAPINFOHEADER* bih = type.BitmapHeader();
  if (!bih) return type.format;  // audio: the whole format block
  const BYTE* start = reinterpret_cast<const BYTE*>(bih);
  size_t available = type.BitmapBytes();
  size_t length = std::min<size_t>(std::max<DWORD>(bih->biSize, sizeof(BITMAPINFOHEADER)), available);
  size_t entries = bih->biClrUsed;
  // Zero colours at up to 8 bits stands for a full palette: 8 bits give 256 entries, so an RGB
  // stream takes 40 + 1024 = 1064 bytes. RGB above 8 bits drops its colour table.
  if (entries == 0 && bih->biBitCount <= 8) entries = size_t(1) << bih->biBitCount;
  if (bih->biBitCount > 8 && bih->biCompression == BI_RGB) entries = 0;
  if (bih->biCompression == BI_RGB) length = sizeof(BITMAPINFOHEADER);
  length += entries * 4;  // a palettised stream keeps its palette
  if (bih->biCompression == BI_BITFIELDS) length += 12;
  // Palette and mask sizes come from header fields, so a block cut short must not be read past its
  // end.
  length = std::min(length, available);
  return std::vector<BYTE>(start, start + length);
}

}  // namespace

CAviStreamFormatChunk::CAviStreamFormatChunk(ULONGLONG& filePosition, const CAviStreamType& type)
    : CRiffBufferChunk(filePosition, Fourcc("strf"), 8), m_format(StreamFormatBytes(type)) {
  // The base was built for the 8 header bytes alone, since m_format is filled after it. Only the
  // file position includes the pad byte; the parent list rounds m_size up by itself.
  SetChunkSize(static_cast<DWORD>(m_format.size()));
  m_size = 8 + m_format.size();
  AdvanceFilePosition(RoundUpEven(m_format.size()));
}

HRESULT CAviStreamFormatChunk::Write(IStream* stream) {
  std::vector<BYTE> bytes(m_buffer);
  bytes.insert(bytes.end(), m_format.begin(), m_format.end());
  // The pad byte is written but not counted in the size field: 41 format bytes give 50 on disk.
  if (bytes.size() & 1) bytes.push_back(0);
  return WriteAt(stream, m_position, bytes.data(), static_cast<ULONG>(bytes.size()));
}

CAviStreamList::CAviStreamList(ULONGLONG& filePosition, const CAviStreamType& type)
    : CRiffList(filePosition, Fourcc("LIST"), Fourcc("strl")) {
  AddChunk<CAviStreamHeaderChunk>(type);
  AddChunk<CAviStreamFormatChunk>(type);
}

CAviHeaderList::CAviHeaderList(ULONGLONG& filePosition, const std::vector<CAviStreamType>& streams)
    : CRiffList(filePosition, Fourcc("LIST"), Fourcc("hdrl")) {
  AddChunk<CAviMainHeaderChunk>(streams);
  for (const auto& s : streams) AddList<CAviStreamList>(s);
}

// ---------------------------------------------------------------- data and index

CAviMoviList::CAviMoviList(ULONGLONG& filePosition, const tag_ChunkSpill& spill)
    : CRiffList(filePosition, Fourcc("LIST"), Fourcc("movi")), m_data(spill) {}

HRESULT CAviMoviList::AddData(DWORD chunkId, DWORD length) {
  // Holding the position in 32 bits relies on the limit check in CAviFileChunk::AddData. If the
  // record cannot be stored, the byte count and file position stay as they were.
  HRESULT hr = m_data.Add(CAviDataChunk{static_cast<DWORD>(m_filePosition), chunkId, length});
  if (FAILED(hr)) return hr;
  m_dataBytes += 8 + RoundUpEven(length);
  AdvanceFilePosition(8 + RoundUpEven(length));  // the pad byte keeps the next chunk even
  return S_OK;
}

HRESULT CAviMoviList::Write(IStream* stream) {
  HRESULT result = CRiffList::Write(stream);
  HRESULT read = m_data.ForEachBlock([&](const CAviDataChunk* chunks, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      BYTE header[8];
      Store32(header, chunks[i].chunkId);
      Store32(header + 4, chunks[i].dataLength);
      // Only the 8-byte header goes in; the payload behind it is left alone. An error is kept in
      // result, so later headers are still tried.
      HRESULT hr = WriteAt(stream, chunks[i].position, header, sizeof header);
      if (SUCCEEDED(result) && FAILED(hr)) result = hr;
    }
    return S_OK;
  });
  return FAILED(result) ? result : read;
}

CAviIndexChunk::CAviIndexChunk(ULONGLONG& filePosition) : CRiffBufferChunk(filePosition, Fourcc("idx1"), 8) {}

void CAviIndexChunk::AddEntries(CAviMoviList& movi) {
  m_movi = &movi;
  // The count is taken now, so this must come after the last AddData: 3 chunks reserve 48 bytes.
  const ULONGLONG bytes = 16 * static_cast<ULONGLONG>(movi.ChunkCount());
  SetChunkSize(static_cast<DWORD>(bytes));
  AdvanceFilePosition(bytes);
}

HRESULT CAviIndexChunk::Write(IStream* stream) {
  HRESULT hr = CRiffChunk::Write(stream);
  if (FAILED(hr) || !m_movi) return hr;
  // Index offsets count from the "movi" type code, 8 bytes into the list. The first data chunk
  // follows the 12-byte list header and so gets offset 4.
  const ULONGLONG base = m_movi->Position() + 8;
  // A block of records at a time, so the index never has to be in memory whole.
  std::vector<BYTE> block;
  ULONGLONG at = m_position + 8;
  return m_movi->Data().ForEachBlock([&](const CAviDataChunk* chunks, size_t count) {
    block.resize(16 * count);
    BYTE* e = block.data();
    for (size_t i = 0; i < count; ++i, e += 16) {
      Store32(e, chunks[i].chunkId);
      Store32(e + 4, chunks[i].KeyFrame() ? 0x10 : 0);
      Store32(e + 8, static_cast<DWORD>(chunks[i].position - base));
      Store32(e + 12, chunks[i].dataLength);
    }
    HRESULT written = WriteAt(stream, at, block.data(), static_cast<ULONG>(block.size()));
    at += block.size();
    return written;
  });
}

// ---------------------------------------------------------------- the file

CAviFileChunk::CAviFileChunk(ULONGLONG& filePosition, const std::vector<CAviStreamType>& streams,
                             const tag_ChunkSpill& spill)
    : CRiffList(filePosition, Fourcc("RIFF"), Fourcc("AVI ")), m_streams(streams) {
  AddList<CAviHeaderList>(m_streams);
  m_movi = AddList<CAviMoviList>(spill);
}

HRESULT CAviFileChunk::AddData(ULONGLONG length, int stream, const AM_SAMPLE2_PROPERTIES& props) {
  if (stream < 0 || static_cast<size_t>(stream) >= m_streams.size()) return E_INVALIDARG;
  // The finished file (this chunk, its pad byte and every index entry) must stay
  // within what the 32-bit RIFF sizes describe.
  const ULONGLONG chunks = m_movi->ChunkCount() + 1;
  // Position 1000 and a first chunk of 101 bytes: 1000 + 8 + 102 + 8 + 16 = 1134. The separate
  // test on length keeps the cast to DWORD exact and catches lengths so large that this sum would
  // wrap.
  const ULONGLONG projected = m_filePosition + 8 + RoundUpEven(length) + 8 + 16 * chunks;
  if (length > 0xFFFFFFFFull || projected > kAviMaxFileSize) return HRESULT_FROM_WIN32(223 /* file too large */);

  const CAviStreamType& type = m_streams[static_cast<size_t>(stream)];
  const DWORD len = static_cast<DWORD>(length);
  const BITMAPINFOHEADER* bih = type.BitmapHeader();
  const bool sync = (props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0;
  // Uncompressed frames are "db" in any case, compressed ones only at a splice point. The id is
  // the only trace of that flag passed on to the list.
  const DWORD id = !bih ? DataChunkId(stream, "wb") : DataChunkId(stream, bih->biCompression == BI_RGB || sync ? "db" : "dc");
  const HRESULT hr = m_movi->AddData(id, len);
  if (FAILED(hr)) return hr;
  // Counters change only once the record is stored, so a refused chunk does not reach the headers.
  if (bih) {
    ++m_videoChunks;
    m_largestVideo = std::max(m_largestVideo, len);
  } else {
    ++m_audioChunks;
    m_audioBytes += len;
    m_largestAudio = std::max(m_largestAudio, len);
  }
  return S_OK;
}

void CAviFileChunk::GetStats(tag_AviStats& stats) const {
  stats.videoChunks = m_videoChunks;
  stats.audioChunks = m_audioChunks;
  stats.audioBytes = m_audioBytes;
  stats.largestVideo = m_largestVideo;
  stats.largestAudio = m_largestAudio;
}

HRESULT CAviFileChunk::AppendIndex(IStream* stream) {
  CAviIndexChunk* index = AddChunk<CAviIndexChunk>();
  index->AddEntries(*m_movi);
  ULARGE_INTEGER size;
  // AddEntries has moved the position past the index, so this is the full file length.
  size.QuadPart = m_filePosition;
  return stream->SetSize(size);
}

// The caller fills stats beforehand and calls this once, since each call adds another index chunk.
// Finalize comes before Write because Write stores the header buffers as they stand, and
// AppendIndex does so that the RIFF size covers the index. Write runs even if setting the size
// failed, and the earlier error is returned.
HRESULT FinishAviFile(CAviFileChunk& root, tag_AviStats& stats, IStream* stream) {
  root.Finalize(stats);
  HRESULT hr = root.AppendIndex(stream);
  HRESULT written = root.Write(stream);
  return FAILED(hr) ? hr : written;
}
