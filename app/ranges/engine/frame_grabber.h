// The thumbnail engine of the Ranges editor: for each page command it builds
// the page, has the grid lay it out, and starts one worker that seeks the grab
// graph to each slot time, takes one frame through the Sample Grabber and
// hands it to the grid. A new command stops the running worker first.
#pragma once

#include "grab_page.h"
#include "grab_records.h"
#include "graph_builder_base.h"
#include "player_engine.h"

#include <win32/threads.h>

#include <atomic>
#include <mutex>
#include <vector>

class CFrameGrabber;

class CGrabberCallback : public ISampleGrabberCB {
public:
  explicit CGrabberCallback(CFrameGrabber& grabber) : m_grabber(grabber) {}
  virtual ~CGrabberCallback() = default;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double time, IMediaSample* sample) override;
  STDMETHODIMP BufferCB(double time, BYTE* buffer, LONG length) override;
  virtual void OnSample(double time, BYTE* buffer, long length);

  std::vector<BYTE> m_connectionFormat;  // BITMAPINFOHEADER and what follows it
  tag_GrabbedFrame m_frame;
  std::vector<BYTE> m_rows;  // the frame's rows, copied while the sample is ours

private:
  CFrameGrabber& m_grabber;
};

class CGrabGraphBuilder : public CGraphBuilderBase {
public:
  explicit CGrabGraphBuilder(CFrameGrabber& grabber) : m_grabber(grabber) {}
  tag_JobRequest* GetSettings() override;
  void SetDuration(REFERENCE_TIME) override {}
  BOOL NeedResize(BITMAPINFOHEADER* header) override;

private:
  CFrameGrabber& m_grabber;
};

class CFrameGrabber : public CPlayerEngine {
public:
  CFrameGrabber();
  // Owners stop the worker in their own destructor, before their grid goes.
  ~CFrameGrabber() override;

  void GetVideoBox(int* x, int* y, int* width, int* height) override;
  void SetVideoRect(int, int, int, int) override {}
  void BuildGraph() override;
  void Initialize() override;

  virtual void RepaintGrid() = 0;
  virtual void DeliverFrame(const tag_GrabbedFrame& frame) = 0;
  virtual int FindFrameAtTime(LONGLONG time) = 0;
  virtual HWND GetGridWindow() = 0;
  virtual LONGLONG GetInterval() = 0;
  virtual LONGLONG GetPageStart() { return m_page.FirstSlotTime(); }

  void ShowFirstPage();
  void ShowLastPage();
  void ShowNextPage();
  void ShowPreviousPage();
  void ShowPageAt(LONGLONG t, BOOL forced);
  void SelectContainingTime(LONGLONG t);
  BOOL IsLastPage() { return m_page.IsLastPage(); }
  // Wakes a worker waiting for a frame and waits until it has ended.
  void StopWorker();

  CGrabPage& Page() { return m_page; }
  CGrabGraphBuilder& GrabGraphBuilder() { return m_grabBuilder; }
  void ResetSettings(const CString& file);

  CGrabberCallback m_callback;
  CGrabGraphBuilder m_grabBuilder;
  CGrabPage m_page;
  std::atomic<int> m_bShowTime{1};
  LONGLONG m_selectedTime = 0;
  tag_JobRequest m_grabJob;

protected:
  friend class CGrabberCallback;
  void StartJob(LONGLONG t, LONGLONG pageStart, BOOL forced);
  void StartWorker(LONGLONG t, LONGLONG pageStart, BOOL forced);
  void CopyConnectionFormat(IBaseFilter* sampleGrabber);
  void RequestPageLayout();
  static DWORD WINAPI WorkerThreadProc(LPVOID param);
  void WorkerMain();
  // Seeks, runs and waits for one frame; false when a command cut the wait short.
  void GrabFrameAt(LONGLONG t);
  bool CommandPending() const { return m_commandPending.load() != 0; }

  CRITICAL_SECTION m_commandLock;
  HANDLE m_workerThread = nullptr;
  HANDLE m_frameEvent = nullptr;
  std::mutex m_frameEventLock;  // the frame event is made by the worker and set by commands
  HWND m_gridWindow = nullptr;
  LONGLONG m_interval = 0;
  std::atomic<int> m_frameCounter{0};
  std::atomic<int> m_multiFrame{0};
  DWORD m_workerThreadId = 0;
  std::atomic<LONGLONG> m_slotTime{0};
  std::atomic<int> m_commandPending{0};
  std::vector<LONGLONG> m_workerSlots;  // the page's slot times, copied for the worker
};
