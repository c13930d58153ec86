// The player of the Ranges editor: plays the source in the video renderer's
// window inside the owner's player view, and reports state and position.
#pragma once

#include "graph_builder_base.h"
#include "player_engine.h"

#include <filters/interfaces.h>

#include <vector>

// Keeps a copy of the last frame and its format handed to it.
class CFrameBuffer : public IFrameCallback {
public:
  CFrameBuffer() = default;
  virtual ~CFrameBuffer() = default;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refCount; }
  // Reaching zero deletes nothing: the player holds its buffer as a plain member and so decides
  // its lifetime.
  STDMETHODIMP_(ULONG) Release() override { return --m_refCount; }
  STDMETHODIMP OnFrame(const BYTE* format, ULONG formatBytes, const BYTE* frame, long frameBytes) override;

  // Null until pixels have come. A later OnFrame may reallocate, so the pointer must not be kept
  // across one.
  BYTE* Pixels() { return m_pixels.empty() ? nullptr : m_pixels.data(); }
  BYTE* Format() { return m_format.empty() ? nullptr : m_format.data(); }

private:
  std::vector<BYTE> m_pixels;
  std::vector<BYTE> m_format;
  ULONG m_refCount = 0;
};

class CPreviewPlayer;

// Connects graph building to its player: the settings it hands out and the frame fitting both live
// there. The player owns its builder as a member, so the reference stays valid for the builder's
// lifetime.
class CPreviewGraphBuilder : public CGraphBuilderBase {
public:
  explicit CPreviewGraphBuilder(CPreviewPlayer& player) : m_player(player) {}
  tag_JobRequest* GetSettings() override;
  // Ignored, as the engine reads the duration from the finished graph in ReadDuration.
  void SetDuration(REFERENCE_TIME) override {}
  BOOL NeedResize(BITMAPINFOHEADER* header) override;

private:
  CPreviewPlayer& m_player;
};

class CPreviewPlayer : public CPlayerEngine {
public:
  // CPlaybackController numbers its states differently, with running as 1 and paused as 3, so
  // values of the two must not be mixed.
  enum { STATE_STOPPED = 0, STATE_PAUSED = 1, STATE_RUNNING = 2 };

  CPreviewPlayer();
  ~CPreviewPlayer() override;

  void GetVideoBox(int* x, int* y, int* width, int* height) override;
  void SetVideoRect(int left, int top, int right, int bottom) override { StoreVideoRect(left, top, right, bottom); }
  void BuildGraph() override;
  void Initialize() override;
  virtual void GetViewClientRect(RECT* rect) = 0;
  virtual void StoreVideoRect(int left, int top, int right, int bottom) = 0;
  virtual HWND GetMessageDrainWindow() = 0;
  // With a null window the graph posts no event messages, and HandleGraphEvents has to be called
  // by other means.
  virtual HWND GetNotifyWindow() { return nullptr; }

  void Run();
  void Pause(BOOL force);
  void Stop();
  void UpdatePosition();
  void Seek(LONGLONG t);
  void SetPositionQuiet(LONGLONG t);
  void StepForward();
  void StepBackward();
  void SeekToStart() { Seek(0); }
  void SeekToEnd() { Seek(m_duration); }
  void Suspend();
  void Resume();
  void ShowVideo();
  void ForwardOwnerMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Close();
  void HandleGraphEvents();
  void ApplyVideoRect();
  void ResetSettings(const CString& file);

  int GetState() const { return m_state; }
  CFrameBuffer& FrameBuffer() { return m_frameBuffer; }
  CPreviewGraphBuilder& PreviewGraphBuilder() { return m_previewBuilder; }

  tag_JobRequest m_previewJob;

protected:
  CFrameBuffer m_frameBuffer;
  // Declared after the job and the frame buffer, so it is destroyed before them.
  CPreviewGraphBuilder m_previewBuilder;
  int m_state = STATE_RUNNING;  // so that the closing Stop of BuildGraph takes effect
  // Meaningful only while m_suspended is set: Suspend fills it and Resume reads it.
  int m_rememberedState = STATE_STOPPED;
  int m_suspended = 0;

private:
  LONGLONG CurrentPosition();
};
