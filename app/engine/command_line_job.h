// One job from the command line: the stored settings, with the source (M) and
// destination (D) from the command line, shown only through its progress
// dialog; nothing is written back.
#pragma once

#include "job_records.h"
#include "media_engine.h"
#include "settings_table.h"

#include <string>

class CCommandLineJob {
public:
  explicit CCommandLineJob(const std::string& commandLine);
  virtual ~CCommandLineJob() = default;

  BOOL HasCommandLine() const { return !m_strCommandLine.empty(); }

  // The whole job. Returns the process exit status: 0 when the job ran and
  // succeeded or the usage box was asked for, 1 otherwise.
  int Run();

  void LoadSettings();
  void LoadSettings(CSettingsProfile& profile);
  // Where each of the 64 values lives in this mode.
  void BindSettings(CSettingsBinding& binding);
  // FALSE when the usage box was shown.
  BOOL ParseCommandLine();
  BOOL PrepareConversionJob(tag_JobRequest& job);
  BOOL PrepareImageJob(tag_JobRequest& job);
  // Both leave the folder with one trailing separator, so file names can be
  // appended to it as to the default destination.
  BOOL EnsureDestinationFolder(std::string& path);
  BOOL CreateFolderPath(const std::string& path);

  // Settings, in the order of the table's meaning.
  std::string m_strSource;           // `Source`
  std::string m_strDestination;      // `Upload`
  int m_bSplit = 0;                  // `IsSplit`
  int m_bCustomRanges = 0;           // `Point`
  int m_bExactly = 0;                // `Exactly`
  int m_nInterval = 0;               // `Interval`
  int m_nTimeFormat = 0;             // `TimeFormat`
  int m_nOutputKind = 0;             // `OutputExtension`
  int m_nMpegCodec = 0;              // `mpeg_Codec`, held only
  int m_bAudio = 0;                  // `Audio`
  int m_bImage = 0;                  // `Image`
  int m_bVideo = 0;                  // `Video`
  std::string m_strVideoCodec;       // `VideoCompressor`
  std::string m_strAudioCodec;       // `AudioCompressor`
  std::string m_strImageType;        // `ImageType`
  int m_bResize = 0;                 // `Resize`
  int m_bUseFilter = 0;              // `UseFilter`
  std::string m_strFileFilter;       // `ImgFilter`
  std::string m_strZoneFile;         // `ZoneFile`
  std::string m_strZoneMediaFile;    // `ZoneMediaFile`, held only
  int m_nAvgTimePerFrame = 0;        // `AvgTimePerFrame`, held only
  std::string m_strMediaFolder;      // `ImgSourcFolder`
  int m_nThumbnailSource = 0;        // `ThumbnailSrcType`
  CMediaEngine m_engine;
  std::string m_strRanges;
  std::string m_strCommandLine;

private:
  void FillConversionFields(tag_JobRequest& job);
};
