// Test filters for driving one transform filter by hand: a source that pushes
// scripted frames on the caller's thread and a sink that records what arrives.
// Chains are connected pin to pin and paused filter by filter, so no graph or
// streaming thread is involved and every step is deterministic.
#pragma once

#include <com/com.h>
#include <dshow/streams.h>

#include <optional>
#include <vector>

// A video type with a VIDEOINFOHEADER (or VIDEOINFOHEADER2) block, bottom-up
// rows without padding, lSampleSize the picture's bytes.
CMediaType MakeVideoType(const GUID& subtype, LONG width, LONG height, WORD bitCount, REFERENCE_TIME avgTimePerFrame,
                         bool videoInfo2 = false);

struct PushedFrame {
  std::vector<BYTE> data;
  std::optional<REFERENCE_TIME> start;  // with no stop: only a start time is set
  std::optional<REFERENCE_TIME> stop;
  std::optional<LONGLONG> mediaStart, mediaStop;
};

class CScriptedSource : public CBaseFilter {
 public:
  // Offers exactly `type`; asks for one buffer of `bufferSize` bytes.
  static CScriptedSource* Create(const CMediaType& type, LONG bufferSize);
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  // Fills a delivery buffer and delivers it; the downstream result comes back.
  HRESULT Push(const PushedFrame& frame);

 private:
  CScriptedSource(const CMediaType& type, LONG bufferSize);
  class OutPin;
  CCritSec m_lock;
  OutPin* m_pPin;
  CMediaType m_type;
  LONG m_bufferSize;

 public:
  ~CScriptedSource() override;
};

struct RecordedFrame {
  std::vector<BYTE> data;
  LONG bufferSize = 0;
  HRESULT timeResult = E_FAIL;
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT mediaTimeResult = E_FAIL;
  LONGLONG mediaStart = 0, mediaStop = 0;
};

class CRecordingSink : public CBaseFilter {
 public:
  static CRecordingSink* Create();
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  // With a preferred type set, the pin offers it and accepts only types with
  // its format block; without one it accepts every type and offers none.
  void Prefer(const CMediaType& type);
  CMediaType ConnectionType();

  std::vector<RecordedFrame> frames;
  HRESULT answer = S_OK;  // what Receive returns

 private:
  CRecordingSink();
  class InPin;
  CCritSec m_lock;
  InPin* m_pPin;
  std::optional<CMediaType> m_preferred;

 public:
  ~CRecordingSink() override;
};

// Holds a freshly made base-class object by its IBaseFilter.
CComPtr<IBaseFilter> HoldFilter(CUnknown* object);
// The pin whose QueryId is `id`.
CComPtr<IPin> PinOf(IBaseFilter* filter, const WCHAR* id);
// Output "Out" of each filter to input "In" of the next.
HRESULT ConnectChain(const std::vector<IBaseFilter*>& filters);
// Pause from the last filter to the first (sinks first), stop from the first.
HRESULT PauseChain(const std::vector<IBaseFilter*>& filters);
HRESULT StopChain(const std::vector<IBaseFilter*>& filters);
// Breaks every connection (connected pins hold their peers, so a chain that
// is not taken apart keeps all its filters alive).
void DisconnectChain(const std::vector<IBaseFilter*>& filters);
