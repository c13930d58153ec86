/*
 * Drives a DirectShow filter graph for one media file. Open stores the name, then runs Initialize,
 * BuildGraph and ReadDuration in that order inside Guarded, so a thrown tag_ErrorDesk ends the
 * sequence and becomes status text. The interfaces taken from the graph stay in the members until
 * ReleaseGraph. FitVideoRect centres the picture in the box an owner supplies and keeps the result
 * in m_videoLeft to m_videoBottom.
 */
#include "player_engine.h"

#include <cmath>

CPlayerEngine::CPlayerEngine() = default;

CPlayerEngine::~CPlayerEngine() { ReleaseGraph(); }

void CPlayerEngine::ReleaseGraph() {
  m_pVideoWindow.Release();
  m_pBasicVideo.Release();
  m_pEventSink.Release();
  m_pMediaEvent.Release();
  m_pMediaControl.Release();
  m_pMediaSeeking.Release();
  m_pGraphBuilder.Release();
}

void ReportFailure(CPlayerEngine& engine, tag_ErrorDesk* error) {
  // The text is copied first because the error object is gone by the time the engine receives it.
  const CString text(error->text.c_str());
  delete error;
  engine.OnStatusText(text);
}

void CPlayerEngine::Initialize() {
  CoInitialize(nullptr);
  CComPtr<IGraphBuilder> graph;
  const HRESULT hr = graph.CoCreateInstance(CLSID_FilterGraph);
  if (FAILED(hr)) ThrowErrorDesk(hr, 25);
  m_pGraphBuilder = graph;
  QueryGraphInterfaces(graph, true);
}

void CPlayerEngine::QueryGraphInterfaces(IGraphBuilder* graph, bool withVideo) {
  auto take = [graph](auto& holder, UINT message) {
    // Emptied first, so a failed query cannot leave an interface of an earlier graph behind.
    holder.Release();
    const HRESULT hr = graph ? CComPtr<IGraphBuilder>(graph).QueryInterface(&holder) : E_POINTER;
    if (FAILED(hr) || !holder) ThrowErrorDesk(FAILED(hr) ? hr : E_NOINTERFACE, message);
  };
  take(m_pMediaControl, 26);
  take(m_pMediaSeeking, 27);
  if (withVideo) {
    take(m_pBasicVideo, 28);
    take(m_pVideoWindow, 29);
  }
  take(m_pMediaEvent, 30);
  if (withVideo) take(m_pEventSink, 31);
}

LONGLONG CPlayerEngine::Open(CString file) {
  m_mediaFile = file;
  Guarded([this] {
    Initialize();
    BuildGraph();
    ReadDuration();
  });
  return m_duration;
}

HRESULT CPlayerEngine::ReadDuration() {
  if (!m_pMediaSeeking || m_pMediaSeeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME) != S_OK) return E_NOINTERFACE;
  GUID saved{};
  HRESULT hr = m_pMediaSeeking->GetTimeFormat(&saved);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = m_pMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME))) return hr;
  LONGLONG duration = 0;
  if (FAILED(hr = m_pMediaSeeking->GetDuration(&duration))) return hr;
  m_duration = duration;
  if (FAILED(hr = m_pMediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME))) return hr;
  LONGLONG frames = 0;
  if (FAILED(hr = m_pMediaSeeking->GetDuration(&frames))) return hr;
  m_frameCount = frames;
  if (saved != TIME_FORMAT_FRAME && FAILED(hr = m_pMediaSeeking->SetTimeFormat(&saved))) return hr;
  // A source that counts no frames has no frame duration; leave both unset.
  if (m_frameCount <= 0) return E_UNEXPECTED;
  m_frameDuration = m_duration / m_frameCount;
  if (m_frameDuration <= 0) return E_UNEXPECTED;
  // Counted again from the truncated frame duration so that both agree: 10,000,000 units and 30
  // frames give 333,333 per frame, and dividing back gives 30.
  m_frameCount = m_duration / m_frameDuration;
  return S_OK;
}

int CPlayerEngine::FitVideoRect(BITMAPINFOHEADER* header) {
  const LONG W = header->biWidth, H = std::labs(header->biHeight);
  int x = 0, y = 0, bw = 0, bh = 0;
  GetVideoBox(&x, &y, &bw, &bh);
  int w = W, h = H;
  // A 1920 x 1080 frame in a 640 x 480 box first takes the box height, giving 853 x 480; that is
  // too wide, so both sides shrink by 640/853 to 640 x 360. A frame that fits keeps its size and
  // is only centred.
  if ((W > bw || H > bh) && H > 0) {
    const double r = double(W) / double(H);
    w = static_cast<int>(bh * r);
    h = bh;
    if (w > bw) {
      const double g = double(bw) / double(w);
      h = static_cast<int>(bh * g);
      w = static_cast<int>(bh * g * r);
    }
  }
  const int left = x + (bw - w) / 2, top = y + (bh - h) / 2;
  m_videoLeft = left;
  m_videoTop = top;
  m_videoRight = left + w;
  m_videoBottom = top + h;
  SetVideoRect(m_videoLeft, m_videoTop, m_videoRight, m_videoBottom);
  header->biWidth = w;
  header->biHeight = h;
  return 1;
}
