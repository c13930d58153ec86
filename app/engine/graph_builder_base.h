// The filter-graph builder the conversion job, the preview player and the
// frame grabber each embed: it owns the graph and the few filters and pins the
// run loops need later, and offers the primitive steps from which the
// conversion, image-extraction, preview and grab graphs are assembled.
// Every step throws tag_ErrorDesk* on failure. Pins and filters handed back
// carry no reference of the caller's: the graph (and the builder) keep them
// alive until the builder builds its next graph or goes away.
#pragma once

#include "job_records.h"

#include <com/com.h>
#include <dshow/dshow.h>

#include <atomic>
#include <string>
#include <vector>

// The multiplexer of AVI output (one of our filter libraries).
#ifndef SELVANE_CLSID_MUXFILTER_DEFINED
#define SELVANE_CLSID_MUXFILTER_DEFINED
DEFINE_GUID(CLSID_MuxFilter, 0x3C78B8E2, 0x6C5D, 0x11D0, 0xAD, 0xE1, 0x0C, 0x0E, 0xFA, 0x95, 0x1B, 0x99);
#endif

class CGraphBuilderBase {
public:
  CGraphBuilderBase();

  // The record whose fields steer every step.
  virtual tag_JobRequest* GetSettings() = 0;
  // The media duration the conversion graph finds while building (100-ns units).
  virtual void SetDuration(REFERENCE_TIME duration);
  virtual ~CGraphBuilderBase();
  // Asked only when the record holds no resize record: whether the video chain
  // gets a Resizer for this decoded format; may rewrite the header's width and
  // height, which then become the Resizer's output size.
  virtual BOOL NeedResize(BITMAPINFOHEADER* header) = 0;

  CGraphBuilderBase(const CGraphBuilderBase&) = delete;
  CGraphBuilderBase& operator=(const CGraphBuilderBase&) = delete;

  // ------------------------------------------------------------ primitives
  // The index-th pin (from 0, EnumPins order) of that direction; null when none.
  IPin* FindPin(IBaseFilter* filter, int index, PIN_DIRECTION direction);
  // The first output pin offering a media type of that major type; null when none.
  IPin* FindPinByMajorType(IBaseFilter* filter, REFGUID majorType);
  IBaseFilter* GetPinFilter(IPin* pin);
  // Creates the filter by class, adds it under the name and connects the
  // upstream pin to its first input (the graph may insert converters).
  // Returns its first output pin (null when it has none). With quiet set every
  // failure gives null instead of an error.
  IPin* AddAndConnectFilter(IPin* upstream, REFCLSID clsid, const std::string& name, BOOL quiet);
  // The same steps, always throwing on failure; returns the filter.
  IBaseFilter* CreateConnectedFilter(IPin* upstream, REFCLSID clsid, const std::string& name);
  // The record's source as a file source named "File Source: <index>" and
  // its splitter; returns the splitter.
  IBaseFilter* AddSourceFile(int index);
  IBaseFilter* FindSplitter(IPin* sourceOutput);
  // The pin carrying the decoded stream (the pin itself when no decoder is needed).
  IPin* FindDecoder(IPin* videoPin);
  IPin* FindAudioDecoder(IPin* audioPin);
  IPin* AddAviDecompressor(IPin* pin);
  // Case-insensitive friendly-name lookup among the installed video
  // compressors; leaves *compressor untouched when nothing fits.
  void FindVideoCompressor(const std::string& name, IBaseFilter** compressor);
  int GetImageFormatCode();
  int GetImageQuality();
  // The bitmap header of the pin's first media type (VideoInfo/VideoInfo2
  // only, and only when the format block is large enough); TRUE when a media
  // type could be read at all.
  BOOL GetVideoHeader(IPin* pin, BITMAPINFOHEADER* header);
  DWORD GetSourceFrameDuration(IPin* pin);
  BOOL IsMpeg1SizeValid(IPin* pin);
  static BOOL IsUncompressedRgb(REFGUID subtype);
  static std::string FourCCToText(DWORD code);

  // ------------------------------------------------------------ graphs
  // Conversion graph (AVI, MP3, WAV, MPEG-1): audio chain, video chain,
  // multiplexer and File Writer; hands the media duration to SetDuration.
  void BuildConversionGraph();
  // Each returns the pin at the end of its chain, or null when not built.
  IPin* BuildAudioChain();
  IPin* BuildVideoChain();
  // Image chain: Cadencer, Resize, colour converter, Stillpress, File Writer.
  // Returns the writer's SetMode result; 0 and nothing built for a null pin.
  HRESULT BuildImageChain(IPin* upstream, int index, DWORD sourceFrameDuration);
  HRESULT BuildImageChainFromTee(IBaseFilter* tee, int index, DWORD sourceFrameDuration);
  // File source, splitter, decoder and the image chain; 0 for a source without video.
  HRESULT BuildImageExtractionGraph();
  // The video chain ending in the system Video Renderer; returns 0.
  HRESULT BuildPreviewGraph(int unused);
  // The video chain, a Sample Grabber (stored through the out pointer, no
  // reference added) and a Null Renderer; returns TRUE.
  BOOL BuildGrabGraph(IBaseFilter** sampleGrabber);

  // ------------------------------------------------------------ state
  // 0 while the job may run; the UI thread sets 1 to stop every run loop.
  std::atomic<LONG> m_abortFlag{0};
  CComPtr<IGraphBuilder> m_pGraph;
  CComPtr<IBaseFilter> m_pFileWriter;
  CComPtr<IBaseFilter> m_pImageFileWriter;
  CComPtr<IBaseFilter> m_pMultiplexer;
  CComPtr<IBaseFilter> m_pResizer;
  CComPtr<IBaseFilter> m_pSoundbaler;
  CComPtr<IPin> m_pVideoSourcePin;
  CComPtr<IPin> m_pAudioSourcePin;
  CComPtr<IPin> m_pVideoMuxPin;
  CComPtr<IPin> m_pAudioMuxPin;

protected:
  // A fresh filter graph manager becomes the builder's graph; fails with the text.
  void CreateGraph(const std::string& failureText);

private:
  IBaseFilter* ConnectFirstCandidate(IPin* pin, IEnumMoniker* candidates);
  IPin* BuildVideoChainBody();
  // Keeps a handed-out pin or filter alive as long as the graph that holds it.
  template <class T>
  T* Keep(T* object);
  std::vector<CComPtr<IUnknown>> m_kept;
};

// Raises a tag_ErrorDesk with a literal text.
[[noreturn]] void ThrowErrorText(HRESULT hr, const std::string& text);
