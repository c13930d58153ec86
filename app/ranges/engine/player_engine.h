// The base of the Ranges editor's two DirectShow engines: the graph's
// interfaces, the media file, its duration and frame duration, and the
// fitting of the video frame into a box. The owner answers the pure operations.
#pragma once

#include "job_records.h"

#include <com/com.h>
#include <dshow/dshow.h>
#include <mfc/mfc.h>

class CPlayerEngine {
public:
  CPlayerEngine();
  virtual ~CPlayerEngine();
  CPlayerEngine(const CPlayerEngine&) = delete;
  CPlayerEngine& operator=(const CPlayerEngine&) = delete;

  virtual void OnStatusText(CString text) = 0;
  virtual void OnPositionChanged(LONGLONG position) = 0;
  virtual HWND GetVideoOwnerWindow() = 0;
  virtual void GetVideoBox(int* x, int* y, int* width, int* height) = 0;
  virtual void SetVideoRect(int left, int top, int right, int bottom) = 0;
  virtual void StopPositionTimer() = 0;
  virtual void StartPositionTimer() = 0;
  virtual void BuildGraph() = 0;
  virtual LONGLONG GetStepLength() { return 0; }
  // Creates a filter graph of its own; throws tag_ErrorDesk*.
  virtual void Initialize();

  // Initializes, builds and reads the duration; failures become the status
  // text. Returns the duration.
  LONGLONG Open(CString file);
  HRESULT ReadDuration();
  // Fits the header's frame into the video box (aspect kept, never enlarged),
  // stores the place and rewrites the header's size. Returns 1.
  int FitVideoRect(BITMAPINFOHEADER* header);

  CComPtr<IGraphBuilder> m_pGraphBuilder;
  CComPtr<IMediaSeeking> m_pMediaSeeking;
  CComPtr<IMediaControl> m_pMediaControl;
  CComPtr<IMediaEventEx> m_pMediaEvent;
  CComPtr<IMediaEventSink> m_pEventSink;
  CComPtr<IBasicVideo> m_pBasicVideo;
  CComPtr<IVideoWindow> m_pVideoWindow;
  CString m_mediaFile;
  LONGLONG m_duration = 0;
  LONGLONG m_frameDuration = 0;
  LONGLONG m_frameCount = 0;
  int m_videoLeft = 0, m_videoTop = 0, m_videoRight = 0, m_videoBottom = 0;

protected:
  // Takes the graph's control interfaces, throwing the string-table text of
  // the first one missing.
  void QueryGraphInterfaces(IGraphBuilder* graph, bool withVideo);
  // Lets go of the graph; an owner whose filters call back into its members
  // does this in its own destructor, while those members still live.
  void ReleaseGraph();
  // Runs a step whose failures become the status text.
  template <class F>
  void Guarded(F&& step);
};

// Shows a caught failure as the status text and frees it.
void ReportFailure(CPlayerEngine& engine, tag_ErrorDesk* error);

template <class F>
void CPlayerEngine::Guarded(F&& step) {
  try {
    step();
  } catch (tag_ErrorDesk* e) {
    ReportFailure(*this, e);
  } catch (...) {
    OnStatusText("Unknown error.");
  }
}
