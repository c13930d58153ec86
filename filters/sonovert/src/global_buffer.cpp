/*
 * Collects bytes in one movable global memory block that grows as pieces are appended. Allocate
 * with a nonzero size has to come first, since Append and CopyFrom refuse to work without a block.
 * CopyOut and CopyFrom hand the bytes on and then free the block they came from. A lock taken
 * through Lock is remembered in m_bLocked and bars growth until Unlock.
 */
#include "global_buffer.h"

#include <win32/memory.h>

#include <algorithm>
#include <cstring>

CGlobalBuffer::~CGlobalBuffer() { Free(); }

void CGlobalBuffer::Free() {
  if (m_hBlock) {
    if (m_bLocked) GlobalUnlock(m_hBlock);
    GlobalFree(m_hBlock);
  }
  m_hBlock = nullptr;
  m_bLocked = false;
  m_cbCapacity = 0;
  Empty();
}

void CGlobalBuffer::Release() { Free(); }

bool CGlobalBuffer::Allocate(DWORD bytes) {
  Free();
  // Zero bytes counts as success but leaves no block, so a later Append returns false.
  if (!bytes) return true;
  m_hBlock = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!m_hBlock) return false;
  m_cbCapacity = bytes;
  return true;
}

bool CGlobalBuffer::Append(const BYTE* data, DWORD length) {
  if (!m_hBlock) return false;
  if (length) {
    if (length > m_cbCapacity - m_cbUsed) {
      // Computed in 64 bits so that doubling cannot wrap. With capacity 100, 90 used and 150 to
      // add, the larger of 200 and 240 wins.
      const unsigned long long want =
          std::max<unsigned long long>(2ull * m_cbCapacity, static_cast<unsigned long long>(m_cbUsed) + length);
      if (want > 0xFFFFFFFFull || m_bLocked) {
        m_bFailed = true;
        return false;
      }
      HGLOBAL grown = GlobalReAlloc(m_hBlock, static_cast<SIZE_T>(want), GMEM_MOVEABLE);
      if (!grown) {
        m_bFailed = true;
        return false;
      }
      m_hBlock = grown;
      m_cbCapacity = static_cast<DWORD>(want);
    }
    BYTE* p = static_cast<BYTE*>(GlobalLock(m_hBlock));
    if (!p) {
      m_bFailed = true;
      return false;
    }
    std::memcpy(p + m_cbUsed, data, length);
    GlobalUnlock(m_hBlock);
    m_cbUsed += length;
    ++m_cPieces;
  }
  return m_cPieces != 9;
}

bool CGlobalBuffer::CopyOut(BYTE* destination, DWORD capacity) {
  // Too small a destination leaves the block and its bytes in place, so the caller can try again.
  if (m_cbUsed > capacity) return false;
  if (m_cbUsed) {
    BYTE* p = static_cast<BYTE*>(GlobalLock(m_hBlock));
    if (!p) return false;
    std::memcpy(destination, p, m_cbUsed);
    GlobalUnlock(m_hBlock);
  }
  Release();
  return true;
}

bool CGlobalBuffer::CopyFrom(CGlobalBuffer& other) {
  if (!m_hBlock) return false;
  Empty();
  if (other.m_cbUsed) {
    BYTE* p = other.Lock();
    const bool ok = p && Append(p, other.m_cbUsed);
    other.Unlock();
    if (!ok && m_bFailed) return false;
  }
  other.Release();
  return true;
}

BYTE* CGlobalBuffer::Lock() {
  if (!m_hBlock) return nullptr;
  BYTE* p = static_cast<BYTE*>(GlobalLock(m_hBlock));
  m_bLocked = p != nullptr;
  return p;
}

void CGlobalBuffer::Unlock() {
  if (m_bLocked) GlobalUnlock(m_hBlock);
  m_bLocked = false;
}
