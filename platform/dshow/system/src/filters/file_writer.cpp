/*
 * Stores a byte stream in a file, from samples arriving at the input pin or from calls on the
 * pin's IStream. Both routes end in the filter's WriteAt, which does positioned writes under
 * m_fileLock, and both share m_position. SetFileName has to open a file first, while the filter is
 * stopped. The first failure is latched in m_failed: the graph is told once and later writes are
 * refused until the filter starts again from stopped or gets a new file. At the end of the stream,
 * completion is signalled only if nothing has failed and the file still has a name.
 */
#include "filters/file_writer.h"

#include "filters/media_types.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dsys {

CFileWriterInputPin::CFileWriterInputPin(CFileWriterFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("File writer input", filter, lock, phr, u"in"), m_pWriter(filter) {}

STDMETHODIMP CFileWriterInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // ISequentialStream is the base of IStream, so one pointer serves both.
  if (riid == IID_IStream || riid == IID_ISequentialStream) return GetInterface(static_cast<IStream*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CFileWriterInputPin::CheckMediaType(const CMediaType* pmt) {
  // Any subtype will do, as the bytes are stored without being interpreted. S_FALSE is a refusal
  // here.
  return pmt && pmt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

STDMETHODIMP CFileWriterInputPin::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // Tests for S_OK and not with FAILED, because the base class answers S_FALSE during a flush and
  // that sample must be dropped.
  if (hr != S_OK) return hr;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  const LONG length = pSample->GetActualDataLength();
  if (!data || length <= 0) return S_OK;
  // The times count bytes here: start 4096 with 512 bytes of data fills offsets 4096 to 4607. The
  // length comes from the data, not from stop, and a sample without a time goes to m_position.
  REFERENCE_TIME start = 0, stop = 0;
  // A byte stream's start time is its offset in the file.
  const std::int64_t offset = SUCCEEDED(pSample->GetTime(&start, &stop)) ? start : m_pWriter->m_position.load();
  hr = m_pWriter->WriteAt(offset, data, std::size_t(length));
  if (FAILED(hr)) return hr;
  // Moves forward only, so rewriting an early header does not pull the position back: 100 bytes at
  // offset 0 with the position at 5000 leave it at 5000, and the next untimed sample still follows
  // the furthest data.
  if (offset + length > m_pWriter->m_position) m_pWriter->m_position = offset + length;
  return S_OK;
}

STDMETHODIMP CFileWriterInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  m_pWriter->EndOfStream();
  return S_OK;
}

STDMETHODIMP CFileWriterInputPin::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  std::size_t got = 0;
  const HRESULT hr = m_pWriter->ReadAt(m_pWriter->m_position, pv, cb, &got);
  m_pWriter->m_position += std::int64_t(got);
  if (pcbRead) *pcbRead = ULONG(got);
  // A short read is a success with S_FALSE: with 10 bytes left, a request for 16 gives pcbRead 10
  // and S_FALSE.
  return FAILED(hr) ? hr : (got < cb ? S_FALSE : S_OK);
}

STDMETHODIMP CFileWriterInputPin::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  // Cleared first so that every failing return reports zero bytes.
  if (pcbWritten) *pcbWritten = 0;
  if (!pv && cb) return STG_E_INVALIDFUNCTION;
  const HRESULT hr = m_pWriter->WriteAt(m_pWriter->m_position, pv, cb);
  if (FAILED(hr)) return hr;
  m_pWriter->m_position += cb;
  if (pcbWritten) *pcbWritten = cb;
  return S_OK;
}

STDMETHODIMP CFileWriterInputPin::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
  std::int64_t base = 0;
  switch (dwOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = m_pWriter->m_position; break;
    case STREAM_SEEK_END: base = m_pWriter->Size(); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  // With a size of 1000, STREAM_SEEK_END and a move of -100 give 900. A target past the end is
  // accepted and does not grow the file; a negative one is refused and leaves the position as it
  // was.
  const std::int64_t to = base + dlibMove.QuadPart;
  if (to < 0) return STG_E_INVALIDFUNCTION;
  m_pWriter->m_position = to;
  if (plibNewPosition) plibNewPosition->QuadPart = std::uint64_t(to);
  return S_OK;
}

STDMETHODIMP CFileWriterInputPin::SetSize(ULARGE_INTEGER libNewSize) {
  // The stream position stays where it is, even if the file becomes shorter than that.
  return m_pWriter->Truncate(std::int64_t(libNewSize.QuadPart));
}

STDMETHODIMP CFileWriterInputPin::Commit(DWORD) { return m_pWriter->Flush(); }

CFileWriterFilter::CFileWriterFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter("File Writer", pUnk, &m_lock, CLSID_FileWriter, phr), m_pin(this, &m_lock, phr) {}

CFileWriterFilter::~CFileWriterFilter() { CloseFile(); }

// Takes no lock itself: SetFileName calls it with m_fileLock already held. m_name must still be
// the name of the open file.
void CFileWriterFilter::CloseFile() {
  if (m_fd < 0) return;
  // A file that never received a byte is no output: it is not left behind.
  struct stat open {}, named {};
  const std::string path = PathFromWide(m_name.c_str());
  // Comparing inode and device makes sure the path still leads to the file that was opened; one
  // that has since replaced it is kept. The regular-file test spares devices, which also report
  // size zero. All this comes before the close because fstat needs the descriptor.
  if (::fstat(m_fd, &open) == 0 && open.st_size == 0 && S_ISREG(open.st_mode) && ::stat(path.c_str(), &named) == 0 &&
      named.st_ino == open.st_ino && named.st_dev == open.st_dev)
    ::unlink(path.c_str());
  ::close(m_fd);
  m_fd = -1;
}

STDMETHODIMP CFileWriterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFileSinkFilter2 || riid == IID_IFileSinkFilter)
    return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CFileWriterFilter::Pause() {
  CAutoLock lock(&m_lock);
  // Only a start from stopped clears the failure. Pausing in the middle of a run keeps it, so the
  // damaged output cannot go on to complete.
  if (IsStopped()) {
    std::lock_guard<std::mutex> file(m_fileLock);
    m_failed = false;
  }
  return CBaseFilter::Pause();
}

STDMETHODIMP CFileWriterFilter::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
  if (!pszFileName) return E_POINTER;
  CAutoLock lock(&m_lock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  // Lock order is m_lock, then m_fileLock, as in Pause; keep it to avoid a deadlock.
  std::lock_guard<std::mutex> file(m_fileLock);
  // The old file goes before the new path is tried, so any failure below leaves the filter with no
  // file. The name is cleared afterwards because CloseFile needs it.
  CloseFile();
  m_name.clear();
  const std::string path = PathFromWide(pszFileName);
  if (path.empty()) return E_INVALIDARG;
  // O_TRUNC empties an existing file at this call, not at the first write.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return HresultFromErrno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return E_ACCESSDENIED;
  }
  m_fd = fd;
  m_name = pszFileName;
  m_position = 0;
  m_failed = false;
  m_writes = 0;
  if (pmt) m_type = *pmt;
  else m_type.InitMediaType();
  return S_OK;
}

STDMETHODIMP CFileWriterFilter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (!ppszFileName) return E_POINTER;
  CAutoLock lock(&m_lock);
  *ppszFileName = nullptr;
  if (m_name.empty()) return E_FAIL;
  // The string is allocated for the caller, who frees it with CoTaskMemFree.
  HRESULT hr = AMGetWideString(m_name.c_str(), ppszFileName);
  if (SUCCEEDED(hr) && pmt) hr = CopyMediaType(pmt, &m_type);
  return hr;
}

STDMETHODIMP CFileWriterFilter::SetMode(DWORD dwFlags) {
  // An unknown flag is refused and the stored mode stays unchanged.
  if (dwFlags & ~DWORD(AM_FILE_OVERWRITE)) return E_INVALIDARG;
  m_mode = dwFlags;
  return S_OK;
}

STDMETHODIMP CFileWriterFilter::GetMode(DWORD* pdwFlags) {
  if (!pdwFlags) return E_POINTER;
  *pdwFlags = m_mode;
  return S_OK;
}

void CFileWriterFilter::Fail(HRESULT hr) {
  // Called with the file lock held; the graph hears of the first failure only.
  if (m_failed) return;
  m_failed = true;
  NotifyEvent(EC_ERRORABORT, hr, 0);
}

HRESULT CFileWriterFilter::CheckStillThere() {
  // A file whose folder was removed has no name left: what is written is lost.
  struct stat st {};
  // An open descriptor keeps accepting writes after its file is removed, so pwrite would report no
  // error; the link count shows the loss. A renamed file still has a link and passes.
  if (::fstat(m_fd, &st) != 0) return HresultFromErrno(errno);
  return st.st_nlink == 0 ? SELVANE_HR(0x80070000u | ERROR_PATH_NOT_FOUND) : S_OK;
}

HRESULT CFileWriterFilter::WriteAt(std::int64_t offset, const void* data, std::size_t size) {
  std::lock_guard<std::mutex> file(m_fileLock);
  if (m_fd < 0) {
    Fail(E_UNEXPECTED);
    return E_UNEXPECTED;
  }
  if (m_failed) return STG_E_WRITEFAULT;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  // pwrite may store less than asked: if 1000 of 4096 bytes go out, the next turn writes the other
  // 3096 at offset + 1000. A call interrupted by a signal is simply repeated.
  while (done < size) {
    const ssize_t n = ::pwrite(m_fd, p + done, size - done, offset + std::int64_t(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      const HRESULT hr = errno == ENOSPC ? STG_E_MEDIUMFULL : HresultFromErrno(errno);
      // The fallback guarantees a failure code even if the errno mapping gives a success value.
      Fail(FAILED(hr) ? hr : STG_E_WRITEFAULT);
      return FAILED(hr) ? hr : STG_E_WRITEFAULT;
    }
    done += std::size_t(n);
  }
  // The check runs on writes 16, 32, 48 and so on, to spare an fstat on each one.
  if ((++m_writes & 15) == 0) {
    const HRESULT hr = CheckStillThere();
    if (FAILED(hr)) {
      Fail(hr);
      return hr;
    }
  }
  return S_OK;
}

HRESULT CFileWriterFilter::ReadAt(std::int64_t offset, void* data, std::size_t size, std::size_t* got) {
  std::lock_guard<std::mutex> file(m_fileLock);
  *got = 0;
  if (m_fd < 0) return E_UNEXPECTED;
  // Opened for writing only: reopen the name for reading.
  const std::string path = PathFromWide(m_name.c_str());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HresultFromErrno(errno);
  // At or past the end pread returns 0, which is S_OK with nothing read; the pin's Read turns that
  // into S_FALSE.
  const ssize_t n = ::pread(fd, data, size, offset);
  ::close(fd);
  if (n < 0) return STG_E_READFAULT;
  *got = std::size_t(n);
  return S_OK;
}

HRESULT CFileWriterFilter::Truncate(std::int64_t size) {
  std::lock_guard<std::mutex> file(m_fileLock);
  if (m_fd < 0) return E_UNEXPECTED;
  if (::ftruncate(m_fd, size) != 0) {
    const HRESULT hr = HresultFromErrno(errno);
    // A failed resize counts like a failed write: later writes are refused as well.
    Fail(hr);
    return hr;
  }
  return S_OK;
}

HRESULT CFileWriterFilter::Flush() {
  std::lock_guard<std::mutex> file(m_fileLock);
  if (m_fd < 0) return E_UNEXPECTED;
  return ::fsync(m_fd) == 0 ? S_OK : HresultFromErrno(errno);
}

std::int64_t CFileWriterFilter::Size() {
  std::lock_guard<std::mutex> file(m_fileLock);
  struct stat st {};
  return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? st.st_size : 0;
}

void CFileWriterFilter::EndOfStream() {
  std::lock_guard<std::mutex> file(m_fileLock);
  if (m_failed) return;  // a failed file never completes
  if (m_fd < 0) {
    Fail(E_UNEXPECTED);
    return;
  }
  // Needed besides the periodic check, which a file of five writes never reaches and which can
  // miss a removal after the last multiple of 16.
  const HRESULT hr = CheckStillThere();
  if (FAILED(hr)) {
    Fail(hr);
    return;
  }
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}

}  // namespace dsys
