// The data chunk records of one AVI run, kept in order. Only the newest block
// stays in memory; every full block goes to an anonymous temporary file, so the
// memory a run needs does not grow with the number of chunks.
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

#include <win32/base.h>

// One data chunk: where its 8-byte header goes, its id and its data length.
struct CAviDataChunk {
  DWORD position;  // files stay below 4 GB
  DWORD chunkId;
  DWORD dataLength;
  // "dc" (a compressed frame that is not a sync point) is the only kind the
  // index does not mark as a key frame.
  bool KeyFrame() const { return ((chunkId >> 16) & 0xFFFF) != MAKEFOURCC(0, 0, 'd', 'c') >> 16; }
};

// Where full blocks go and how large a block is; tests choose small blocks and
// a spill file that fails.
struct tag_ChunkSpill {
  size_t blockRecords = 4096;
  std::FILE* (*open)() = std::tmpfile;  // no name anyone else could open or race
};

class CAviChunkRecords {
 public:
  explicit CAviChunkRecords(const tag_ChunkSpill& spill = {});
  ~CAviChunkRecords();
  CAviChunkRecords(const CAviChunkRecords&) = delete;
  CAviChunkRecords& operator=(const CAviChunkRecords&) = delete;

  // Fails, keeping nothing, when a full block cannot be spilled; every later
  // call fails the same way, since the records on file are then incomplete.
  HRESULT Add(const CAviDataChunk& record);
  size_t Count() const { return m_spilled + m_block.size(); }
  // Hands the records to `visit` in order, one block at a time; stops at the
  // first failure, its own or the visitor's.
  HRESULT ForEachBlock(const std::function<HRESULT(const CAviDataChunk*, size_t)>& visit);

 private:
  HRESULT Spill();

  tag_ChunkSpill m_options;
  std::vector<CAviDataChunk> m_block;
  std::FILE* m_file = nullptr;
  size_t m_spilled = 0;
  HRESULT m_failure = S_OK;
};
