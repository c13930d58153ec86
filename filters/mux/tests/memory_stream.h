// A byte stream in memory with the file writer's seek/write/size behaviour, for
// laying out files in tests without a graph.
#pragma once

#include <atomic>
#include <cstring>
#include <vector>

#include <win32/threads.h>
#include <dshow/interfaces.h>

// Writes land in a byte vector at the current position, as in a file. The caller owns the object:
// the count starts at 1, and Release only lowers it and never deletes, so the stream must outlive
// the interface pointers handed out.
class MemoryStream : public IStream {
 public:
  std::vector<BYTE> bytes;
  ULONGLONG position = 0;
  // Tests may set these between calls; the next Write or SetSize then fails before it changes
  // anything.
  bool failWrites = false;
  bool failSetSize = false;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
      *ppv = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }  // lives on the test's stack

  STDMETHODIMP Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* written) override {
    if (failWrites) return STG_E_WRITEFAULT;
    // Grows only when the write runs past the end, and fills a gap with zeros: 8 bytes at position
    // 100 in a 40-byte buffer give 108 bytes, with 40 to 99 zero.
    if (bytes.size() < position + cb) bytes.resize(position + cb);
    std::memcpy(bytes.data() + position, pv, cb);
    position += cb;
    if (written) *written = cb;
    return S_OK;
  }
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    // Only absolute seeks are served. Moving past the end is allowed and leaves the size alone
    // until a write.
    if (origin != STREAM_SEEK_SET) return STG_E_INVALIDFUNCTION;
    position = static_cast<ULONGLONG>(move.QuadPart);
    if (newPos) newPos->QuadPart = position;
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    if (failSetSize) return STG_E_MEDIUMFULL;
    // Cuts or zero-extends the data; the position does not move.
    bytes.resize(size.QuadPart);
    return S_OK;
  }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::atomic<ULONG> refs_{1};
};
