/*
 * Implements the Global memory calls over the C heap, with a record for each block. A fixed
 * block's handle is its data address, while a movable block's handle is its record, so the data
 * can move and the handle stay the same. Two maps, by handle and by data address, lead to the same
 * record and must change together under the one mutex.
 */
#include <win32/error.h>
#include <win32/memory.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct Block {
  void* data = nullptr;
  SIZE_T size = 0;
  UINT locks = 0;
  bool movable = false;
};

struct Blocks {
  std::mutex mutex;
  std::unordered_map<void*, Block*> byHandle;  // handle -> block (for fixed blocks handle == data)
  std::unordered_map<void*, Block*> byData;
};
Blocks& Table() {
  static auto* t = new Blocks;
  return *t;
}

// The caller must hold the table mutex, which is not recursive, so this does not lock it.
Block* Find(HGLOBAL mem) {
  auto it = Table().byHandle.find(mem);
  return it == Table().byHandle.end() ? nullptr : it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  auto* block = new Block;
  block->size = bytes;
  block->movable = (flags & GMEM_MOVEABLE) != 0;
  // A zero-byte request still allocates one byte, so a null result means failure and each block
  // has its own address as a key.
  block->data = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!block->data) {
    delete block;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // a movable block's handle is the block record, never a usable address
  HGLOBAL handle = block->movable ? static_cast<HGLOBAL>(block) : static_cast<HGLOBAL>(block->data);
  std::lock_guard<std::mutex> lock(Table().mutex);
  Table().byHandle[handle] = block;
  Table().byData[block->data] = block;
  return handle;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  std::lock_guard<std::mutex> lock(Table().mutex);
  Block* block = Find(mem);
  if (!block || (!block->movable && !(flags & GMEM_MOVEABLE) && bytes > block->size) || block->locks) {
    // a fixed or locked block cannot move
    SetLastError(block ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* data = std::realloc(block->data, bytes ? bytes : 1);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Clears only the added tail: growing from 10 to 16 bytes zeroes bytes 10 to 15. It needs the
  // old size, so it runs before the record is updated.
  if ((flags & GMEM_ZEROINIT) && bytes > block->size) std::memset(static_cast<char*>(data) + block->size, 0, bytes - block->size);
  // Erase comes before insert because realloc may return the same address; the other order would
  // then drop the new entry.
  Table().byData.erase(block->data);
  Table().byData[data] = block;
  // A fixed block's handle is its address, so the caller must go on with the returned handle.
  if (!block->movable) {
    Table().byHandle.erase(mem);
    Table().byHandle[data] = block;
    mem = data;
  }
  block->data = data;
  block->size = bytes;
  return mem;
}

LPVOID GlobalLock(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(Table().mutex);
  Block* block = Find(mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (block->movable) ++block->locks;
  return block->data;
}

// FALSE with NO_ERROR is the normal end of the last unlock. After two locks, the first unlock
// returns TRUE with one left and the second returns FALSE.
BOOL GlobalUnlock(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(Table().mutex);
  Block* block = Find(mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!block->movable || block->locks == 0) {
    SetLastError(block->movable ? 158L /* ERROR_NOT_LOCKED */ : NO_ERROR);
    return FALSE;
  }
  if (--block->locks > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(Table().mutex);
  Block* block = Find(mem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->size;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  if (!mem) return nullptr;
  Block* block;
  {
    std::lock_guard<std::mutex> lock(Table().mutex);
    block = Find(mem);
    if (!block) {
      SetLastError(ERROR_INVALID_HANDLE);
      return mem;
    }
    // Entries go before the memory is freed: the heap may give the address to another thread's
    // GlobalAlloc at once, and a late erase would remove that block's entry.
    Table().byHandle.erase(mem);
    Table().byData.erase(block->data);
  }
  std::free(block->data);
  delete block;
  return nullptr;
}

// Finds only the exact start of a block's data; a pointer into its middle is not matched.
HGLOBAL GlobalHandle(LPCVOID pointer) {
  std::lock_guard<std::mutex> lock(Table().mutex);
  auto it = Table().byData.find(const_cast<void*>(pointer));
  if (it == Table().byData.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Block* block = it->second;
  return block->movable ? static_cast<HGLOBAL>(block) : block->data;
}
