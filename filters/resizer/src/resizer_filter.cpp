/*
 * Negotiates output types and buffer sizes from the crop and resize settings, then turns each
 * input sample into an output sample. The settings must be in place before the pins connect,
 * because GetMediaType writes the new size into the offered type and DecideBufferSize sizes the
 * buffer and hands the rectangle to the crop engine. SetMediaType gives both engines the
 * connection headers. For a frame, TransformFrame crops first and resizes the result, with a
 * length that follows the data from step to step; without either step it copies the frame.
 */
#include "resizer_filter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include <filters/filter_pins.h>
#include <filters/video_types.h>

#include "pixel_ops.h"

namespace {

HRESULT CheckResizerOutput(CTransformFilter* pFilter, const CMediaType* pmt) {
  // The cast holds because the constructor below passes this function only to its own output pin.
  return static_cast<CResizerFilter*>(pFilter)->CheckOutputType(pmt);
}

LONG ClampToLong(long long v) { return static_cast<LONG>(std::clamp<long long>(v, 0, LONG_MAX)); }

}  // namespace

CUnknown* CResizerFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  // The nothrow form returns null when memory runs out, so no exception leaves the factory.
  return new (std::nothrow) CResizerFilter(pUnk, phr);
}

CResizerFilter::CResizerFilter(LPUNKNOWN pUnk, HRESULT* phr) : CTransformFilter(nullptr, pUnk, CLSID_ResizerFilter) {
  if (CFilterOutPin* out = CreateFilterPin<CFilterOutPin>(this, phr, CheckResizerOutput)) m_pOutput = out;
  if (CFilterInPin* in = CreateFilterPin<CFilterInPin>(this, phr)) m_pInput = in;
}

STDMETHODIMP CResizerFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // The cast selects the IResizerConfig base, whose address differs from that of the filter's
  // other bases.
  if (riid == IID_IResizerConfig) return GetInterface(static_cast<IResizerConfig*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------- settings

STDMETHODIMP CResizerFilter::SetMode(int mode) {
  m_Mode = mode;
  return S_OK;
}

STDMETHODIMP CResizerFilter::SetSize(int width, int height) {
  m_Width = width;
  m_Height = height;
  // No method clears this flag, so resizing stays on once a size has been set.
  m_bResize = TRUE;
  return S_OK;
}

STDMETHODIMP CResizerFilter::SetCrop(int left, int right, int top, int bottom) {
  m_Left = left;
  m_Right = right;
  m_Top = top;
  m_Bottom = bottom;
  m_bCrop = TRUE;
  return S_OK;
}

STDMETHODIMP CResizerFilter::SetCallback(IFrameCallback* callback) {
  // No reference is taken, so the caller must keep the object alive while frames can arrive. Null
  // turns the callback off.
  m_pCallback = callback;
  return S_OK;
}

// ---------------------------------------------------------------- types

HRESULT CResizerFilter::CheckInputType(const CMediaType* mtIn) {
  return mtIn->majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
}

HRESULT CResizerFilter::CheckTransform(const CMediaType* mtIn, const CMediaType*) {
  HRESULT hr = CheckInputType(mtIn);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CResizerFilter::CheckOutputType(const CMediaType* pmt) {
  if (pmt->majortype != MEDIATYPE_Video) return S_FALSE;
  // The output is judged against the input's type, so the input pin has to be connected first.
  if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  const BITMAPINFOHEADER* in = BitmapHeaderOf(&m_pInput->CurrentMediaType());
  const BITMAPINFOHEADER* out = BitmapHeaderOf(pmt);
  if (!in || !out) return S_FALSE;
  // Pixels are copied without conversion, so the bit counts must match; the picture size is not
  // compared.
  return in->biBitCount == out->biBitCount ? S_OK : S_FALSE;
}

bool CResizerFilter::CropApplies() {
  if (!m_bCrop || !m_pInput->IsConnected()) return false;
  const BITMAPINFOHEADER* in = BitmapHeaderOf(&m_pInput->CurrentMediaType());
  return in && pixel_ops::RectFits(in->biWidth, in->biHeight, m_Left, m_Right, m_Top, m_Bottom);
}

void CResizerFilter::ApplyOutputSize(CMediaType* pmt) {
  // A rectangle outside the input picture is not cropped, so the type does not
  // carry its size either.
  const bool crop = CropApplies();
  if (!crop && !m_bResize) {
    // -1 means that the size is unchanged, and DecideBufferSize then uses the input's buffer size.
    m_OutputImageBytes = -1;
    return;
  }
  long long width = 0, height = 0, area = 0;
  if (crop) {
    width = static_cast<long long>(m_Right) - m_Left;
    height = static_cast<long long>(m_Bottom) - m_Top;
    area = width * height;
  }
  if (m_bResize) {
    width = std::max(m_Width, 0);
    height = std::max(m_Height, 0);
    // The type carries the resize size, but the buffer must also have room for the crop. Cropping
    // to 800 x 600 and resizing to 320 x 240 at 3 bytes a pixel gives a biSizeImage of 230400 and
    // m_OutputImageBytes of 1440000.
    area = std::max(area, width * height);
  }
  // Stays 0 for a type without a bitmap header, which makes the image bytes 0 as well.
  int bpp = 0;
  if (BITMAPINFOHEADER* bmi = BitmapHeaderOf(pmt)) {
    bpp = bmi->biBitCount / 8;
    bmi->biWidth = static_cast<LONG>(width);
    bmi->biHeight = static_cast<LONG>(height);
    bmi->biSizeImage = static_cast<DWORD>(ClampToLong(bpp * height * width));
    pmt->lSampleSize = bmi->biSizeImage;
    // Both headers begin with the two rectangles.
    RECT* rects = reinterpret_cast<RECT*>(pmt->pbFormat);
    // Empty rectangles stand for the whole picture; the input's old ones could lie outside the new
    // size.
    std::memset(rects, 0, 2 * sizeof(RECT));
  }
  m_OutputImageBytes = ClampToLong(area * bpp);
}

HRESULT CResizerFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition != 0) return VFW_S_NO_MORE_ITEMS;
  if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // Works on a copy, so the input pin's own type keeps its size.
  CMediaType mt(m_pInput->CurrentMediaType());
  ApplyOutputSize(&mt);
  *pMediaType = mt;
  return S_OK;
}

HRESULT CResizerFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  m_ResizeEngine.SetMediaType(direction, pmt);
  m_CropEngine.SetMediaType(direction, pmt);
  return S_OK;
}

HRESULT CResizerFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (!m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  CMediaType out(m_pOutput->CurrentMediaType());
  // Called for m_OutputImageBytes; the rewritten copy of the type is dropped.
  ApplyOutputSize(&out);
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  ALLOCATOR_PROPERTIES inputProps{};
  HRESULT hr = GetInputAllocatorProperties(this, &inputProps);
  if (FAILED(hr)) return hr;
  LONG size = inputProps.cbBuffer;
  if (m_OutputImageBytes != -1) {
    // Room for whatever picture the connected output type describes, too.
    size = m_OutputImageBytes;
    if (const BITMAPINFOHEADER* bmi = BitmapHeaderOf(&m_pOutput->CurrentMediaType()))
      size = std::max(size, pixel_ops::PictureBytes(bmi->biWidth, bmi->biHeight, bmi->biBitCount / 8));
  }
  hr = RequestOneBuffer(pAlloc, pProp, size);
  if (FAILED(hr)) return hr;
  // The crop engine gets its rectangle only here, so SetCrop has to come before the buffers are
  // negotiated.
  if (m_bCrop) m_CropEngine.SetRect(m_Left, m_Right, m_Top, m_Bottom);
  return S_OK;
}

// ---------------------------------------------------------------- frames

HRESULT CResizerFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  TransformFrame(pIn, pOut);
  return S_OK;
}

LONG CResizerFilter::CropFrame(const BYTE* data, LONG length, BYTE* destination, LONG capacity) {
  m_CropEngine.SetSource(data, length);
  return m_CropEngine.Crop(destination, capacity);
}

LONG CResizerFilter::ResizeFrame(const BYTE* data, LONG length, BYTE* destination, LONG capacity) {
  m_ResizeEngine.SetSource(data, length);
  switch (m_Mode) {
    case RESIZE_MODE_STRETCH: return m_ResizeEngine.Stretch(destination, capacity);
    case RESIZE_MODE_CROP: return m_ResizeEngine.ResizeCrop(destination, capacity);
    case RESIZE_MODE_PRESERVE_ASPECT:
    case RESIZE_MODE_PRESERVE_ASPECT_NO_LETTERBOX: return m_ResizeEngine.ResizeKeepAspect(destination, capacity);
    // An unknown mode writes no pixels and only reports the expected size, held within the
    // capacity.
    default: return std::clamp<LONG>(m_OutputImageBytes, 0, capacity);
  }
}

void CResizerFilter::TransformFrame(IMediaSample* pIn, IMediaSample* pOut) {
  const LONG inLength = pIn->GetActualDataLength();
  const LONG outLengthBefore = pOut->GetActualDataLength();
  BYTE* in = nullptr;
  BYTE* out = nullptr;
  if (FAILED(pIn->GetPointer(&in)) || FAILED(pOut->GetPointer(&out))) return;
  const LONG inCapacity = pIn->GetSize(), outCapacity = pOut->GetSize();
  // From here on running is the number of valid bytes at the current stage, starting with no more
  // than the input buffer can hold.
  LONG running = std::clamp<LONG>(inLength, 0, inCapacity);

  bool cropped = false;
  std::vector<BYTE> temp;
  if (m_bCrop && m_CropEngine.IsRectInside()) {
    const LONG cropSize = m_CropEngine.GetCroppedSize();
    BYTE* dest = out;
    LONG destCapacity = outCapacity;
    // The resize reads the crop result while writing the output buffer, so
    // the crop goes elsewhere when the output buffer cannot hold it.
    if (m_bResize && (outLengthBefore < cropSize || outCapacity < cropSize)) {
      // If the allocation fails, temp stays empty and dest still points at the output buffer,
      // where the crop is cut to the capacity.
      try {
        temp.resize(cropSize);
        dest = temp.data();
        destCapacity = cropSize;
      } catch (const std::bad_alloc&) {
        temp.clear();
      }
    }
    running = CropFrame(in, running, dest, destCapacity);
    cropped = true;
    // Only the resize engine's input size shrinks. The crop engine keeps the full picture, so the
    // rectangle test gives the same answer for the next frame.
    if (m_bResize) m_ResizeEngine.SetInputSize(m_Right - m_Left, m_Bottom - m_Top);
  }

  if (m_bResize) {
    // SetMediaType compared the uncropped sizes. With 640 x 480 on both pins and a crop to 320 x
    // 240, the flag would be off and the cropped bytes would be copied without scaling.
    m_ResizeEngine.SetWorkNeeded(TRUE);
    const BYTE* source = in;
    if (!temp.empty()) {
      source = temp.data();
    } else if (cropped) {
      // The crop lies in the output buffer, which the resize is about to overwrite, so it moves to
      // the input buffer first. The input sample's own frame is lost by this.
      running = std::min(running, inCapacity);
      std::memcpy(in, out, running);
    }
    running = ResizeFrame(source, running, out, outCapacity);
  }

  // Also reached when a crop is set but its rectangle lies outside the picture.
  if (!cropped && !m_bResize) running = pixel_ops::CopyAll({in, running, 0, 0}, out, outCapacity);

  CopySampleProperties(pIn, pOut);
  pOut->SetActualDataLength(running);

  // The callback runs inside Transform after the length is set, so a slow one holds up the stream.
  // It gets the sample's own buffer, not a copy.
  if (m_pCallback) {
    const CMediaType& mt = m_pOutput->CurrentMediaType();
    m_pCallback->OnFrame(mt.pbFormat, mt.cbFormat, out, running);
  }
}
