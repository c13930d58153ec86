/*
 * Turns one source file into numbered clips or still images by running a single filter graph once
 * per clip. Both run methods build the graph, read the ranges, then for each clip name the output,
 * seek the source pins, run the graph and poll its events until it ends or m_abortFlag is set.
 * Progress goes out as window messages. Failing steps throw a tag_ErrorDesk, which the run methods
 * catch and keep in m_hrResult and m_strMessage, so the closing WM_JOB_FINISHED is sent for failed
 * jobs too.
 */
#include "conversion_job.h"

#include "engine_strings.h"
#include "option_records.h"
#include "progress_protocol.h"

#include <filters/interfaces.h>
#include <mfc/winuser.h>
#include <win32/shell_path.h>
#include <win32/text.h>

#include <filesystem>

namespace {

constexpr UINT IDS_RUN_FAILED = 70;
constexpr UINT IDS_NO_MEDIADET = 43;
constexpr UINT IDS_OPENING = 135;
constexpr UINT IDS_NO_MEDIA_LENGTH = 151;
constexpr UINT IDS_VIDEO_SEEK = 159;
constexpr UINT IDS_CANNOT_WRITE_FILE = 160;
constexpr UINT IDS_INVALID_FORMAT = 161;
constexpr UINT IDS_NO_VIDEO_STREAM = 158;
constexpr LONGLONG kAudioPreroll = 20000000;   // 2 s
constexpr LONGLONG kAudioOverrun = 10000000;   // 1 s
constexpr LONGLONG kImageRunLength = 5000000;  // half a second
// How long one poll pass waits on the graph's events.
constexpr LONG kPollWaitMs = 20;

void Send(HWND w, UINT message, WPARAM code, LPARAM value) { SendMessage(w, message, code, value); }
// The message carries the address of a local double. That works because SendMessage returns only
// after the window has handled it, so the receiver must copy the value during the call.
void SendSeconds(HWND w, WPARAM code, LONGLONG units) {
  double seconds = ReferenceTimeToSeconds(units);
  SendMessage(w, WM_JOB_SETFIELD, code, reinterpret_cast<LPARAM>(&seconds));
}

// Stays null when the object is null or lacks the interface; callers test the result and mostly
// turn null into E_NOINTERFACE.
template <class T>
CComPtr<T> Query(IUnknown* from) {
  CComPtr<T> out;
  if (from) from->QueryInterface(SelvaneIidOf<T>::get(), reinterpret_cast<void**>(&out));
  return out;
}

}  // namespace

// The record is kept by pointer and must outlive the job. The two inherited members are set in the
// body because an initializer list cannot name members of a base class.
CConversionJob::CConversionJob(HWND progress, tag_JobRequest* job) : m_hProgress(progress), m_pRecord(job) {
  m_llMediaDuration = 0;
  m_abortFlag = 0;
}

CConversionJob::~CConversionJob() = default;

std::string CConversionJob::GetOutputExtension() {
  switch (m_pRecord->nOutputKind) {
    case OUTPUT_AVI: return ".avi";
    case OUTPUT_MP3: return ".mp3";
    case OUTPUT_WAV: return ".wav";
    case OUTPUT_MPEG1: return ".mpg";
    default: return "";
  }
}

// With source "/v/film.avi", destination "/out" and AVI output, clip 0 of the whole source becomes
// "/out/film000.avi", while clip 2 of range 1 becomes "/out/film_01_002.avi". The range index of
// -1 selects the short form.
std::string CConversionJob::MakeOutputName(int clipIndex, int rangeIndex) {
  std::string name = PathFindFileNameA(m_pRecord->strSource.c_str());
  // PathRemoveExtensionA shortens a C string in place, so the string first grows by one character
  // and is afterwards cut back to the length up to the first null.
  name.resize(name.size() + 1);
  PathRemoveExtensionA(name.data());
  name.resize(std::char_traits<char>::length(name.c_str()));
  std::string path = m_pRecord->strDestination;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  char number[64];
  if (rangeIndex == -1)
    std::snprintf(number, sizeof number, "%03ld", static_cast<long>(clipIndex));
  else
    std::snprintf(number, sizeof number, "_%02ld_%03ld", static_cast<long>(rangeIndex), static_cast<long>(clipIndex));
  return path + number + GetOutputExtension();
}

void CConversionJob::SetWriterFile(IBaseFilter* writer, const std::string& path) {
  CComPtr<IFileSinkFilter2> sink = Query<IFileSinkFilter2>(writer);
  const std::u16string wide = Utf8ToWide(path);
  // A writer without IFileSinkFilter2 is reported in the same way as one that refuses the name.
  const HRESULT hr = sink ? sink->SetFileName(reinterpret_cast<LPCOLESTR>(wide.c_str()), nullptr) : E_NOINTERFACE;
  if (FAILED(hr)) ThrowErrorDesk(hr, IDS_CANNOT_WRITE_FILE);
}

void CConversionJob::RunConversion() {
  CClipRangeList clips;
  std::string current;  // the clip being written
  try {
    const std::string opening = LoadEngineString(IDS_OPENING);
    Send(m_hProgress, WM_JOB_SETFIELD, JOB_FIELD_STATUS, reinterpret_cast<LPARAM>(opening.c_str()));
    BuildConversionGraph();
    SendSeconds(m_hProgress, JOB_FIELD_MEDIA_LENGTH, m_llMediaDuration);
    ParseRanges(clips);
    Send(m_hProgress, WM_JOB_SETRANGE, JOB_FIELD_CLIPS, static_cast<LPARAM>(clips.size()));
    // One graph serves all clips; RunClip only gives it a new file name and new positions each
    // time.
    for (size_t i = 0; i < clips.size(); ++i) {
      const tag_ClipRange& clip = *clips[i];
      Send(m_hProgress, WM_JOB_SETFIELD, JOB_FIELD_CLIP_NUMBER, static_cast<LPARAM>(i + 1));
      SendSeconds(m_hProgress, JOB_FIELD_CLIP_START, clip.llStart);
      SendSeconds(m_hProgress, JOB_FIELD_CLIP_STOP, clip.llStop);
      std::string output;
      // Set before the run so that the handler below knows which file to remove, and cleared right
      // after it so that a later failure cannot delete a finished clip.
      current = MakeOutputName(static_cast<int>(i), clip.nRangeIndex);
      RunClip(clip.llStart, clip.llStop, static_cast<int>(i), clip.nRangeIndex, &output);
      current.clear();
      if (m_abortFlag) break;
      // The snapshot is taken from the clip just written, hence the start time of 0 rather than
      // the clip's start in the source.
      if (m_pRecord->bThumbnail && m_pRecord->pImage && m_pRecord->pImage->nImageSource == 0) {
        try {
          SaveSnapshot(output, m_pRecord, static_cast<long>(i), 0, clip.nRangeIndex);
        } catch (tag_ErrorDesk* error) {
          delete error;  // a failed snapshot never stops the conversion
        } catch (...) {
        }
      }
      Send(m_hProgress, WM_JOB_SETPOS, JOB_FIELD_CLIPS, static_cast<LPARAM>(i + 1));
    }
  } catch (tag_ErrorDesk* error) {
    // Text and code are copied before the record is deleted, since the error is thrown by pointer
    // and belongs to this handler.
    m_hrResult = error->hr;
    m_strMessage = error->text;
    delete error;
    // The clip that failed is incomplete: it must not stay looking finished.
    std::error_code ec;
    if (!current.empty() && std::filesystem::is_regular_file(current, ec)) std::filesystem::remove(current, ec);
  }
  clips.clear();
  Send(m_hProgress, WM_JOB_FINISHED, 0, 0);
}

// Runs the built graph for one clip, with start and stop in 100-ns units. File names and seek
// positions are set before Run; the method then blocks until the graph ends or a stop is asked
// for, and throws when a step or the run fails.
void CConversionJob::RunClip(LONGLONG start, LONGLONG stop, int clipIndex, int rangeIndex, std::string* outputPath) {
  const LONGLONG length = stop - start;
  const std::string path = MakeOutputName(clipIndex, rangeIndex);
  *outputPath = path;
  Send(m_hProgress, WM_JOB_SETFIELD, JOB_FIELD_OUTPUT_PATH, reinterpret_cast<LPARAM>(path.c_str()));
  SendSeconds(m_hProgress, JOB_FIELD_CLIP_LENGTH, length);
  // The 64-bit length is passed by address, so it needs a variable that lives through the call.
  LONGLONG lengthValue = length;
  Send(m_hProgress, WM_JOB_SETRANGE, JOB_FIELD_CLIP_PROGRESS, reinterpret_cast<LPARAM>(&lengthValue));
  const std::string fileName = PathFindFileNameA(path.c_str());
  Send(m_hProgress, WM_JOB_SETFIELD, JOB_FIELD_STATUS, reinterpret_cast<LPARAM>(fileName.c_str()));

  SetWriterFile(m_pFileWriter, path);
  if (m_pImageFileWriter) {
    // MakeImageFileName takes the source name, the folder and the format from m_pJob, so the
    // record has to be in place first.
    m_pJob = m_pRecord;
    SetWriterFile(m_pImageFileWriter, MakeImageFileName(clipIndex, rangeIndex));
  }
  if (m_pVideoSourcePin) {
    CComPtr<IMediaSeeking> seeking = Query<IMediaSeeking>(m_pVideoSourcePin);
    LONGLONG current = start, end = stop;
    const HRESULT hr = seeking ? seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &end,
                                                       AM_SEEKING_AbsolutePositioning)
                               : E_NOINTERFACE;
    if (FAILED(hr)) ThrowErrorDesk(hr, IDS_VIDEO_SEEK);
  }
  if (m_pAudioSourcePin) {
    // Audio starts up to two seconds early and the Soundbaler is given the part to keep. For a
    // clip from 5 s to 8 s the preroll is 20000000, the source plays from 3 s to 9 s, and the kept
    // range is 20000000 to 50000000. A clip starting at 0.5 s has only 5000000 of preroll, so the
    // seek never goes below zero.
    LONGLONG preroll = start < kAudioPreroll ? start : kAudioPreroll;
    LONGLONG keepStop = preroll + length;
    if (CComPtr<ISoundbalerConfig> range = Query<ISoundbalerConfig>(m_pSoundbaler)) range->SetRange(&preroll, &keepStop);
    CComPtr<IMediaSeeking> seeking = Query<IMediaSeeking>(m_pAudioSourcePin);
    LONGLONG current = start - preroll, end = stop + kAudioOverrun;
    const HRESULT hr = seeking ? seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &end,
                                                       AM_SEEKING_AbsolutePositioning)
                               : E_NOINTERFACE;
    if (FAILED(hr)) throw new tag_ErrorDesk(hr, "Could not set possition for Audio Source");
  }

  CComPtr<IMediaSeeking> muxSeeking = Query<IMediaSeeking>(m_pMultiplexer);
  CComPtr<IMuxPinProgress> audioProgress = Query<IMuxPinProgress>(m_pAudioMuxPin);
  CComPtr<IMuxPinProgress> videoProgress = Query<IMuxPinProgress>(m_pVideoMuxPin);
  // The number of connected multiplexer inputs, which is also how many aborts it takes to call the
  // clip failed.
  const int inputs = (m_pAudioMuxPin ? 1 : 0) + (m_pVideoMuxPin ? 1 : 0);

  CComPtr<IMediaControl> control = Query<IMediaControl>(m_pGraph);
  CComPtr<IMediaEvent> events = Query<IMediaEvent>(m_pGraph);
  HRESULT hr = control ? control->Run() : E_NOINTERFACE;
  if (FAILED(hr)) {
    if (control) control->Stop();
    ThrowErrorDesk(hr, IDS_RUN_FAILED);
  }

  double lastSeconds = 0.0;
  LONGLONG lastBytes = 0, lastInputBytes = 0, lastPosition = 0;
  // Sends position and written bytes only when they differ from the last pass, so idle passes do
  // not flood the window. The final call after Stop sends the input counters even when they are
  // unchanged.
  auto report = [&](bool final) {
    LONGLONG position = 0, bytes = 0;
    if (muxSeeking) {
      // One seeking interface supplies both figures, so the time format is switched before each
      // read; the first gives 100-ns units, the second bytes.
      muxSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
      muxSeeking->GetCurrentPosition(&position);
      muxSeeking->SetTimeFormat(&TIME_FORMAT_BYTE);
      muxSeeking->GetCurrentPosition(&bytes);
    }
    const double seconds = ReferenceTimeToSeconds(position);
    if (seconds != lastSeconds) {
      double value = seconds;
      Send(m_hProgress, WM_JOB_SETFIELD, JOB_FIELD_POSITION, reinterpret_cast<LPARAM>(&value));
      lastPosition = position;
      Send(m_hProgress, WM_JOB_SETPOS, JOB_FIELD_CLIP_PROGRESS, reinterpret_cast<LPARAM>(&lastPosition));
      lastSeconds = seconds;
    }
    if (bytes != lastBytes) {
      Send(m_hProgress, WM_JOB_SETFIELD, JOB_FIELD_WRITTEN, static_cast<LPARAM>(bytes));
      lastBytes = bytes;
    }
    LONGLONG videoBytes = 0, audioBytes = 0;
    if (videoProgress) {
      videoProgress->SetTimeFormat(&TIME_FORMAT_BYTE);
      videoProgress->GetPosition(&videoBytes);
      if (videoBytes != lastInputBytes || final) {
        Send(m_hProgress, WM_JOB_SETFIELD, JOB_FIELD_WRITTEN_VIDEO, static_cast<LPARAM>(videoBytes));
        lastInputBytes = videoBytes;
      }
    }
    if (audioProgress) {
      audioProgress->SetTimeFormat(&TIME_FORMAT_BYTE);
      audioProgress->GetPosition(&audioBytes);
      if (audioBytes != lastInputBytes || final) {
        Send(m_hProgress, WM_JOB_SETFIELD, JOB_FIELD_WRITTEN_AUDIO, static_cast<LPARAM>(audioBytes));
        lastInputBytes = audioBytes;
      }
    }
  };

  // The sender is only compared as an address and never called through. A null sender matches
  // nothing.
  auto IsFileSide = [&](LONG_PTR sender) {
    return sender && (sender == reinterpret_cast<LONG_PTR>(m_pMultiplexer.get()) ||
                      sender == reinterpret_cast<LONG_PTR>(m_pFileWriter.get()));
  };
  int aborts = 0;
  HRESULT abortCode = S_OK;
  bool done = false;
  while (!done) {
    report(false);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Waiting on the graph's events between passes keeps the worker from
    // spinning while the filters stream.
    if (events && SUCCEEDED(events->GetEvent(&code, &p1, &p2, kPollWaitMs))) {
      // Each event fetched must have its parameters freed. Below, p1 and p2 are used as plain
      // numbers only.
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE) {
        done = true;
      } else if (code == EC_USERABORT || code == EC_ERRORABORT) {
        // Remembers the last failing code, so the error raised after the loop can carry the real
        // cause instead of E_FAIL.
        if (code == EC_ERRORABORT && FAILED(static_cast<HRESULT>(p1))) abortCode = static_cast<HRESULT>(p1);
        // With audio and video connected, one abort keeps the loop waiting and the second ends it.
        // If one input aborts and the graph then completes, the count stays at 1 of 2 and the clip
        // counts as done.
        if (++aborts >= inputs) done = true;
        // The multiplexer or the file writer giving up ends the file for every
        // input: waiting for the other inputs to abort too would wait for ever
        // when they have already ended.
        if (code == EC_ERRORABORT && IsFileSide(p2)) {
          done = true;
          aborts = inputs;
        }
      }
    } else if (!events) {
      done = true;
    }
    // The flag is looked at on each pass, so a stop request does not have to wait for an event
    // from the graph.
    if (m_abortFlag) done = true;
  }
  // Control cannot be null here, because a missing interface already threw at Run. Stopping comes
  // before the last report so that its figures include what the filters wrote while stopping.
  hr = control->Stop();
  report(true);
  // A clip whose file did not get its headers, or whose every input aborted,
  // is a failure, never a finished clip.
  if (FAILED(hr)) ThrowErrorDesk(hr, IDS_RUN_FAILED);
  // A stop by the user is not an error, so aborts that arrive together with the flag raise
  // nothing.
  if (inputs > 0 && aborts >= inputs && !m_abortFlag)
    ThrowErrorDesk(FAILED(abortCode) ? abortCode : E_FAIL, IDS_RUN_FAILED);
}

// ---------------------------------------------------------------- images from the source

void CConversionJob::ReadMediaLength() {
  // Opens the source with MediaDet just to learn its length, and leaves that in m_llMediaDuration.
  IMediaDet* det = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                reinterpret_cast<void**>(&det));
  if (FAILED(hr) || !det) ThrowErrorDesk(FAILED(hr) ? hr : E_FAIL, IDS_NO_MEDIADET);
  // Releases the detector on each way out, including the throws below.
  struct Releaser {
    IMediaDet* p;
    ~Releaser() { p->Release(); }
  } releaser{det};
  BSTR name = SysAllocStringFromUtf8(m_pRecord->strSource.c_str());
  hr = det->put_Filename(name);
  // Freed before the result is tested, so the failure path does not leak the name.
  SysFreeString(name);
  if (FAILED(hr)) ThrowErrorDesk(hr, IDS_INVALID_FORMAT);
  double seconds = 0;
  hr = det->get_StreamLength(&seconds);
  if (FAILED(hr)) ThrowErrorDesk(hr, IDS_NO_MEDIA_LENGTH);
  // Seconds become 100-ns units: 2.5 s gives 25000000.
  m_llMediaDuration = static_cast<LONGLONG>(seconds * 10000000.0);
}

// Runs the graph over a short stretch from the clip's start and lets the image writer store the
// picture. Failures to name the file, seek or run are thrown.
HRESULT CConversionJob::ExtractClipImage(int clipIndex, int rangeIndex, LONGLONG start) {
  std::string imagePath;
  if (m_pImageFileWriter) {
    m_pJob = m_pRecord;
    imagePath = MakeImageFileName(clipIndex, rangeIndex);
    SetWriterFile(m_pImageFileWriter, imagePath);
  }
  // A run that delivered no frame leaves the writer's file empty: no image.
  struct EmptyImageRemover {
    // Refers to the string declared above, which outlives this object. An empty path, meaning
    // there is no image writer, removes nothing.
    const std::string& path;
    ~EmptyImageRemover() {
      std::error_code ec;
      if (!path.empty() && std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0)
        std::filesystem::remove(path, ec);
    }
  } remover{imagePath};
  if (m_pVideoSourcePin) {
    CComPtr<IMediaSeeking> seeking = Query<IMediaSeeking>(m_pVideoSourcePin);
    // A clip starting at 30000000 is run up to 35000000; the clip's own stop is not needed for a
    // single picture.
    LONGLONG current = start, end = start + kImageRunLength;
    // Not to the key frame before: the image is the frame at the clip's start,
    // also when key frames lie seconds apart.
    const DWORD flags = AM_SEEKING_AbsolutePositioning;
    const HRESULT hr = seeking ? seeking->SetPositions(&current, flags, &end, flags) : E_NOINTERFACE;
    if (FAILED(hr)) ThrowErrorDesk(hr, IDS_VIDEO_SEEK);
  }
  CComPtr<IMediaControl> control = Query<IMediaControl>(m_pGraph);
  CComPtr<IMediaEvent> events = Query<IMediaEvent>(m_pGraph);
  HRESULT hr = control ? control->Run() : E_NOINTERFACE;
  if (FAILED(hr)) {
    if (control) control->Stop();
    ThrowErrorDesk(hr, IDS_RUN_FAILED);
  }
  for (bool done = false; !done;) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events && SUCCEEDED(events->GetEvent(&code, &p1, &p2, kPollWaitMs))) {
      events->FreeEventParams(code, p1, p2);
      // Unlike RunClip, the first end event of either kind finishes the run; aborts are not
      // counted per input.
      if (code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT) done = true;
    } else if (!events) {
      done = true;
    }
    if (m_abortFlag) done = true;
  }
  return control->Stop();
}

void CConversionJob::RunImageExtraction() {
  CClipRangeList clips;
  try {
    BuildImageExtractionGraph();
    // A source without pictures would end "successfully" with no image at all.
    if (!m_pVideoSourcePin) ThrowErrorDesk(E_FAIL, IDS_NO_VIDEO_STREAM);
    // The length is stored before ParseRanges is called, since this road has no other step of its
    // own that sets it.
    ReadMediaLength();
    ParseRanges(clips);
    Send(m_hProgress, WM_JOB_SETRANGE, JOB_FIELD_IMAGES, static_cast<LPARAM>(clips.size()));
    for (size_t i = 0; i < clips.size(); ++i) {
      if (m_abortFlag) break;
      ExtractClipImage(static_cast<int>(i), clips[i]->nRangeIndex, clips[i]->llStart);
      Send(m_hProgress, WM_JOB_SETPOS, JOB_FIELD_IMAGES, static_cast<LPARAM>(i + 1));
    }
  } catch (tag_ErrorDesk* error) {
    m_hrResult = error->hr;
    m_strMessage = error->text;
    delete error;
  } catch (...) {
    // Errors of other types also become a result, so the finishing messages below are still sent.
    m_hrResult = E_FAIL;
    m_strMessage = "Unknown error.";
  }
  clips.clear();
  Send(m_hProgress, WM_JOB_RESETPOS, JOB_FIELD_IMAGES, 0);
  Send(m_hProgress, WM_JOB_FINISHED, 0, 0);
}
