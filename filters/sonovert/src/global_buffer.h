// Byte buffers in movable global memory that grow when an append would pass
// their capacity, so nothing is ever written past a block.
#pragma once

#include <win32/base.h>

class CGlobalBuffer {
 public:
  CGlobalBuffer() = default;
  CGlobalBuffer(const CGlobalBuffer&) = delete;
  CGlobalBuffer& operator=(const CGlobalBuffer&) = delete;
  virtual ~CGlobalBuffer();
  // Frees the block and empties the buffer.
  virtual void Release();

  // A new block of `bytes` (none for 0); false when it cannot be had.
  bool Allocate(DWORD bytes);
  // Copies `length` bytes behind the used ones, growing the block as needed.
  // True while fewer or more than nine pieces are in (the batch is not full);
  // false also without a block or when the block cannot grow (see Failed).
  bool Append(const BYTE* data, DWORD length);
  // All used bytes to `destination` when they fit into `capacity`, then Release.
  bool CopyOut(BYTE* destination, DWORD capacity);
  // Takes over the other buffer's bytes (which releases it); false without a block.
  bool CopyFrom(CGlobalBuffer& other);

  bool IsEmpty() const { return m_cbUsed == 0; }
  DWORD GetUsed() const { return m_cbUsed; }
  bool HasBlock() const { return m_hBlock != nullptr; }
  bool Failed() const { return m_bFailed; }
  BYTE* Lock();
  void Unlock();

 protected:
  void Free();
  void Empty() {
    m_cbUsed = 0;
    m_cPieces = 0;
    m_bFailed = false;
  }

  DWORD m_cPieces = 0;
  HGLOBAL m_hBlock = nullptr;
  DWORD m_cbUsed = 0;
  DWORD m_cbCapacity = 0;
  bool m_bLocked = false;
  bool m_bFailed = false;
};

// Keeps its block when released: only the contents go.
class CReusableGlobalBuffer : public CGlobalBuffer {
 public:
  void Release() override { Empty(); }
};
