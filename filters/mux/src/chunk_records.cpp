/*
 * Stores records in the order they are added and plays them back in that order. Add fills a block
 * in memory and spills it to a temporary file when the next record finds it full; ForEachBlock
 * reads the file first, then the block still in memory.
 */
#include "chunk_records.h"

#include <algorithm>

CAviChunkRecords::CAviChunkRecords(const tag_ChunkSpill& spill) : m_options(spill) {
  // At zero the size test in Add could not match once a record was held, so the block would grow
  // without spilling.
  m_options.blockRecords = std::max<size_t>(1, m_options.blockRecords);
  m_block.reserve(m_options.blockRecords);
}

CAviChunkRecords::~CAviChunkRecords() {
  if (m_file) std::fclose(m_file);
}

HRESULT CAviChunkRecords::Spill() {
  if (!m_file) {
    m_file = m_options.open ? m_options.open() : nullptr;
    if (!m_file) return E_FAIL;
  }
  // Flushed at once, so a full disk shows here and not when the index is written.
  if (std::fwrite(m_block.data(), sizeof(CAviDataChunk), m_block.size(), m_file) != m_block.size() ||
      std::fflush(m_file) != 0)
    return STG_E_MEDIUMFULL;
  m_spilled += m_block.size();
  m_block.clear();
  return S_OK;
}

HRESULT CAviChunkRecords::Add(const CAviDataChunk& record) {
  if (FAILED(m_failure)) return m_failure;
  // With blockRecords 2, the third Add writes the first two records and keeps its own in memory.
  if (m_block.size() == m_options.blockRecords) {
    m_failure = Spill();
    if (FAILED(m_failure)) return m_failure;
  }
  m_block.push_back(record);
  return S_OK;
}

HRESULT CAviChunkRecords::ForEachBlock(const std::function<HRESULT(const CAviDataChunk*, size_t)>& visit) {
  if (FAILED(m_failure)) return m_failure;
  if (m_spilled) {
    if (std::fseek(m_file, 0, SEEK_SET) != 0) return E_FAIL;
    std::vector<CAviDataChunk> block(m_options.blockRecords);
    for (size_t left = m_spilled; left;) {
      const size_t n = std::min(left, block.size());
      if (std::fread(block.data(), sizeof(CAviDataChunk), n, m_file) != n) return E_FAIL;
      HRESULT hr = visit(block.data(), n);
      if (FAILED(hr)) return hr;
      left -= n;
    }
    // Later records are appended where the spilled ones end.
    if (std::fseek(m_file, 0, SEEK_END) != 0) return E_FAIL;
  }
  return m_block.empty() ? S_OK : visit(m_block.data(), m_block.size());
}
