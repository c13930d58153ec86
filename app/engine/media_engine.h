// The object through which the dialogs and the command-line job reach the
// media side: option records, what was probed of the source, and the handles
// by which a running job is cancelled.
#pragma once

#include "audio_codec_catalog.h"
#include "format_base.h"
#include "jobs/image_saver.h"
#include "job_records.h"
#include "option_records.h"

#include <com/com.h>
#include <dshow/dshow.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CConversionJob;

// One installed video or audio compressor, as its category lists it.
struct tag_CompressorEntry {
  CComPtr<IBaseFilter> pFilter;            // null when the moniker could not be bound
  std::string strName;                     // "FriendlyName"
  WAVEFORMATEX* pChosenFormat = nullptr;   // audio: a format of the codec catalogue, or null
};

// tag_ImageEncoderEntry (format description, MIME type, CLSID, quality) and
// CImageEncoderList are shared with the image saver, which defines them.

typedef std::vector<std::unique_ptr<tag_CompressorEntry>> CCompressorList;

// The media type of the file's first stream of that major type, through
// MediaDet; VFW_E_INVALIDMEDIATYPE when there is none. The caller frees it.
HRESULT GetStreamMediaType(const std::string& path, AM_MEDIA_TYPE* mt, REFGUID majorType);
// The bitmap header inside a video format block (VideoInfo, MPEGVideo,
// VideoInfo2, MPEG2Video, each only when the block holds it), or null.
const BITMAPINFOHEADER* FindBitmapHeader(const AM_MEDIA_TYPE& mt);

class CMediaEngine : public CFormatBase {
public:
  CMediaEngine();
  ~CMediaEngine() override;
  CMediaEngine(const CMediaEngine&) = delete;
  CMediaEngine& operator=(const CMediaEngine&) = delete;

  // UI thread: asks the running job, if any, to stop. Never waits.
  void CancelRunningJob();

  // Worker thread: the job is published just before it runs, with the abort
  // flag its loops poll, and withdrawn before it is deleted. Withdrawing waits
  // for a cancel that is writing the flag, so no cancel touches a deleted job.
  void SetRunningJob(CConversionJob* job, std::atomic<LONG>* abortFlag);
  void ClearRunningJob();
  CConversionJob* GetRunningJob();

  // The engine's part of a job record, on the worker's copy: the quality, the
  // option-record pointers, the probed frame duration, and for MP3 output the
  // audio codec name.
  void CompleteJobRequest(tag_JobRequest& job, BOOL conversion);

  // ------------------------------------------------------------ catalogues
  // Append, in the system's enumeration order; nothing is sorted or cleared.
  void EnumerateCategory(REFCLSID category, CCompressorList& list);
  void LoadVideoCompressors();
  void LoadAudioCompressors();  // also fills the codec catalogue
  void LoadImageEncoders();
  // Exact, case-sensitive lookups; the first entry of that name.
  IBaseFilter* FindVideoCompressorFilter(const std::string& name);
  IBaseFilter* FindAudioCompressorFilter(const std::string& name);
  tag_CompressorEntry* FindAudioCompressor(const std::string& name);
  tag_ImageEncoderEntry* FindImageEncoder(const std::string& formatDescription);
  CLSID FindEncoderClsid(const std::string& formatDescription);

  // ------------------------------------------------------------ probing
  HRESULT GetVideoMediaType(const std::string& path, AM_MEDIA_TYPE* mt);
  HRESULT GetAudioMediaType(const std::string& path, AM_MEDIA_TYPE* mt);
  // The index-th pin of that direction, with a reference for the caller.
  CComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION direction, int index);
  // IAMStreamConfig of the named audio compressor's first output pin, or null.
  CComPtr<IAMStreamConfig> GetStreamConfig(const std::string& audioCompressorName);
  std::string GetMediaLengthText(const std::string& path, HRESULT* hr);
  // Probes the file into the engine; returns the main dialog's caption.
  std::string AnalyseSource(const std::string& path);
  // Fills an unset video output size from the source.
  void ProbeVideoSize(const std::string& path);
  // The format a conversion uses when the user never picked one, or null.
  WAVEFORMATEX* GetDefaultAudioFormat(const tag_CompressorEntry* entry);
  int GetCompressorFormatTag(const tag_CompressorEntry* entry);

  // ------------------------------------------------------------ option dialogs
  // Each runs its dialog modally without a parent and stores back only on IDOK.
  void ShowVideoFormatOptions(const std::string& videoCodecName);
  void ShowAudioFormatOptions(const std::string& audioCodecName);
  void ShowImageSettings(const std::string& formatName, const std::string& sourcePath, BOOL allowSourceChoice);
  void ShowImageSettingsForSource(const std::string& sourcePath, const std::string& formatName);

  // The job routines, run on a progress dialog's worker thread with its copy
  // of the record; progress goes to `progress` by SendMessage, failures leave
  // as tag_ErrorDesk.
  void RunConversionJob(tag_JobRequest& job, HWND progress);
  void RunImageJob(tag_JobRequest& job, HWND progress);

  LONGLONG m_llSourceFrameDuration = 0;  // probed AvgTimePerFrame; 0 without video
  LONG m_nAudioFormatIndex = 0;          // `AudioPos`
  std::atomic<LONG> m_nStop{0};          // set by a progress dialog's Close
  CCompressorList m_videoCompressors;
  CCompressorList m_audioCompressors;
  CImageEncoderList m_imageEncoders;
  tag_ImageSettings m_imageSettings;
  tag_ResizeSettings m_resizeSettings;
  CAudioCodecCatalog m_codecCatalog;
  LONG m_nAudioPreload = 0;              // `Preload`, stored and saved only
  LONG m_nInterleavePeriod = 0;          // `InterLeave`, stored and saved only
  LONG m_bInterleave = 0;                // `EnableInterLeave`, stored and saved only
  LONG m_nJpegQuality = 0;               // `Quality`
  tag_MpegAudioSettings m_mpegAudioSettings;
  tag_MpegVideoSettings m_mpegVideoSettings;
  tag_ColourSettings m_colourSettings;
  tag_PcmFormatSettings m_pcmFormatSettings;
  LONG m_nSourceSampleRate = 0;
  LONG m_nSourceChannels = 0;
  LONG m_nSourceBytesPerSample = 0;
  BOOL m_bSourceHasAudio = FALSE;
  BOOL m_bSourceHasVideo = FALSE;

private:
  std::mutex m_runningJobLock;
  CConversionJob* m_pRunningJob = nullptr;
  std::atomic<LONG>* m_pRunningAbort = nullptr;
};
