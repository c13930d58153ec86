// Graph tests: media made with the ffmpeg tool in a per-test folder, a
// builder with a record of the test's own, the filter libraries registered
// into a registry of the test's own, and readers of what a graph holds.
#pragma once

#include "graph_builder_base.h"
#include "option_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace graphtest {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return m_path + "/" + name; }
  const std::string& Path() const { return m_path; }

private:
  std::string m_path;
};

// Runs a shell command; true on exit status 0.
bool Sh(const std::string& command);
// Standard output of a shell command.
std::string Capture(const std::string& command);
// "ffmpeg -nostdin -v error -y " + arguments; true when the file was made.
bool MakeMedia(const std::string& arguments, const std::string& output);
// One ffprobe entry, e.g. Probe(file, "stream=codec_name", "v:0").
std::string Probe(const std::string& file, const std::string& entries, const std::string& streams = "");
double ProbeDuration(const std::string& file);

// The record a conversion job would carry, pointing at option records the
// builder owns.
class CTestBuilder : public CGraphBuilderBase {
public:
  CTestBuilder();
  tag_JobRequest* GetSettings() override { return &job; }
  void SetDuration(REFERENCE_TIME duration) override { this->duration = duration; }
  BOOL NeedResize(BITMAPINFOHEADER* header) override;

  tag_JobRequest job;
  tag_ResizeSettings resize;
  tag_ColourSettings colour;
  tag_PcmFormatSettings pcm;
  tag_MpegAudioSettings mpegAudio;
  tag_MpegVideoSettings mpegVideo;
  tag_ImageSettings image;
  WAVEFORMATEX audioFormat{};
  REFERENCE_TIME duration = -1;

  // NeedResize: the answer, and the size written into the header with TRUE.
  BOOL resizeAnswer = FALSE;
  LONG fitWidth = 0, fitHeight = 0;
  int needResizeCalls = 0;
  BITMAPINFOHEADER askedHeader{};

  // A conversion record for the output kind, with the option pointers set.
  void Conversion(const std::string& source, int kind);
  // The players' record: only the source path.
  void Player(const std::string& source);
  ~CTestBuilder() override;
};

// Names of the filters from the one named `start` downstream, always through
// the first connected output pin.
std::vector<std::string> ChainFrom(IGraphBuilder* graph, const std::string& start);
// The same from the filter that owns `pin`'s peer (the filter after `pin`).
std::vector<std::string> ChainAfter(IPin* pin);
std::vector<std::string> FilterNames(IGraphBuilder* graph);
std::string FilterName(IBaseFilter* filter);
IBaseFilter* FindFilter(IGraphBuilder* graph, const std::string& name);

// Every filter library of the build registered into a fresh registry (the
// environment points at it while this lives).
class CRegisteredFilters {
public:
  CRegisteredFilters();
  ~CRegisteredFilters();
  bool ok = false;
  std::string output;

private:
  std::string m_dir;
};

// True when the class can be created (its library registered and loadable).
bool ClassAvailable(REFCLSID clsid);

// Gives the writers their files, seeks both sources over [0, stop), sets the
// Soundbaler range and runs the graph until it completes (or `seconds` pass).
// Returns the completion event code (EC_COMPLETE when it ran to its end).
LONG RunToEnd(CGraphBuilderBase& builder, const std::string& output, REFERENCE_TIME stop,
              const std::string& imageOutput = "", int seconds = 60);

// Builds, catching the error: its text, or "" when building succeeded.
template <class F>
std::string ErrorOf(F&& build, HRESULT* hr = nullptr) {
  try {
    build();
  } catch (tag_ErrorDesk* e) {
    std::string text = e->text;
    if (hr) *hr = e->hr;
    delete e;
    return text;
  }
  return "";
}

}  // namespace graphtest
