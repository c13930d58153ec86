/*
 * Runs one job without the main dialog and returns the exit code for it. Run loads the stored
 * settings, lets the command line override source and destination, loads the codec lists, probes
 * the source, and then fills a job request that goes to either the conversion or the image runner.
 * The Prepare methods check the input, create the destination folder and show their own message on
 * failure, so Run only has to return 1. The settings live in members bound by address, which the
 * later steps read.
 */
#include "command_line_job.h"

#include "command_line_text.h"
#include "engine_strings.h"
#include "engine_ui.h"
#include "file_utility.h"
#include "job_dialogs.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr UINT IDS_NO_DESTINATION = 7;
constexpr UINT IDS_NO_SOURCE = 8;
constexpr UINT IDS_ZERO_LENGTH = 9;
constexpr UINT IDS_CANNOT_CREATE_FOLDER = 11;
constexpr UINT IDS_NO_OPERATION = 120;
const char* const kMediaFolderInvalid = "Path to Media folders invalid.";
constexpr char kSeparator = '/';

// With the error code nothing is thrown; a path that cannot be examined counts as no folder.
bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

void AddTrailingSeparator(std::string& path) {
  // An empty path stays empty, since a separator alone would name the root folder.
  if (!path.empty() && path.back() != kSeparator) path += kSeparator;
}

// The last component with its trailing separator, as the shell's strip gives
// it for a folder path: "/a/b/c/" gives "c/".
std::string LastComponent(const std::string& path) {
  if (path.empty()) return path;
  const size_t end = path.back() == kSeparator ? path.size() - 1 : path.size();
  // For "/" alone `end` is 0, and the test keeps `end - 1` from wrapping around. The whole path is
  // then returned.
  const size_t slash = end == 0 ? std::string::npos : path.rfind(kSeparator, end - 1);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ShowStringMessage(UINT id) { ShowEngineMessage(LoadEngineString(id), EMessageIcon::Exclamation); }

}  // namespace

CCommandLineJob::CCommandLineJob(const std::string& commandLine) : m_strCommandLine(commandLine) {}

int CCommandLineJob::Run() {
  // Must come before the parsing, which writes into the same members. In the other order the
  // stored source and destination would replace the ones just given.
  LoadSettings();
  // A request for the usage text is not an error, so it ends with 0 like a finished job.
  if (!ParseCommandLine()) return 0;
  // The lists the output page loads in dialog mode: without them MP3 output,
  // compressed audio and converted folder images could not run from here.
  m_engine.LoadVideoCompressors();
  m_engine.LoadAudioCompressors();
  m_engine.LoadImageEncoders();
  // Probed as the main dialog probes a chosen source: a length in frames needs
  // the source's frame duration.
  if (!m_strSource.empty()) m_engine.AnalyseSource(m_strSource);

  tag_JobRequest job;
  switch (m_nOutputKind) {
    case OUTPUT_AVI:
    case OUTPUT_MP3:
    case OUTPUT_WAV:
    case OUTPUT_MPEG1:
      if (!PrepareConversionJob(job)) return 1;
      return RunStatusDialogJob(job, m_engine) ? 0 : 1;
    case OUTPUT_BMP:
    case OUTPUT_GIF:
    case OUTPUT_JPEG:
    case OUTPUT_TIFF:
    case OUTPUT_PNG:
      if (!PrepareImageJob(job)) return 1;
      return RunImageProgressDialogJob(job, m_engine) ? 0 : 1;
    default:
      return 1;  // no such output kind: nothing runs, nothing is shown
  }
}

void CCommandLineJob::LoadSettings() { LoadSettings(GetApplicationProfile()); }

void CCommandLineJob::LoadSettings(CSettingsProfile& profile) {
  CSettingsBinding binding;
  BindSettings(binding);
  binding.Load(profile, std::string());  // no default destination from the command line
}

// Ties each setting to the member that receives it. The binding is given addresses, so loading
// writes straight into this object and its engine.
void CCommandLineJob::BindSettings(CSettingsBinding& binding) {
  binding.Bind(SETTING_Source, &m_strSource);
  binding.Bind(SETTING_Upload, &m_strDestination);
  binding.Bind(SETTING_ZoneFile, &m_strZoneFile);
  binding.Bind(SETTING_ZoneMediaFile, &m_strZoneMediaFile);
  binding.Bind(SETTING_TimeFormat, &m_nTimeFormat);
  binding.Bind(SETTING_OutputExtension, &m_nOutputKind);
  binding.Bind(SETTING_IsSplit, &m_bSplit);
  binding.Bind(SETTING_Video, &m_bVideo);
  binding.Bind(SETTING_Interval, &m_nInterval);
  binding.Bind(SETTING_Audio, &m_bAudio);
  binding.Bind(SETTING_AudioCompressor, &m_strAudioCodec);
  binding.Bind(SETTING_VideoCompressor, &m_strVideoCodec);
  binding.Bind(SETTING_ImageType, &m_strImageType);
  binding.Bind(SETTING_Resize, &m_bResize);
  binding.Bind(SETTING_Image, &m_bImage);
  binding.Bind(SETTING_Point, &m_bCustomRanges);
  binding.Bind(SETTING_Exactly, &m_bExactly);
  binding.Bind(SETTING_AvgTimePerFrame, &m_nAvgTimePerFrame);
  binding.Bind(SETTING_ImgFilter, &m_strFileFilter);
  binding.Bind(SETTING_ImgSourcFolder, &m_strMediaFolder);
  binding.Bind(SETTING_UseFilter, &m_bUseFilter);
  binding.Bind(SETTING_ThumbnailSrcType, &m_nThumbnailSource);
  binding.Bind(SETTING_mpeg_Codec, &m_nMpegCodec);
  binding.BindEngine(m_engine);
}

BOOL CCommandLineJob::ParseCommandLine() {
  if (ParseCommandLineText(m_strCommandLine, m_strSource, m_strDestination) ==
      ECommandLineResult::UsageRequested) {
    ShowEngineMessage(g_pszCommandLineUsage, EMessageIcon::None);
    return FALSE;
  }
  return TRUE;
}

// Copies the settings that conversions and images from a source file share. Values with a check of
// their own, such as the split length, are set by the callers.
void CCommandLineJob::FillConversionFields(tag_JobRequest& job) {
  job.bIncludeAudio = m_bAudio;
  job.bIncludeVideo = m_bVideo;
  job.nLengthUnit = m_nTimeFormat;
  job.nOutputKind = m_nOutputKind;
  job.bResize = m_bResize;
  job.bThumbnail = m_bImage;
  job.bDropShortLastClip = m_bExactly;
  job.bSplitEveryRange = m_bSplit;
  job.nTargetFrameDuration = TARGET_FRAME_DURATION;
  if (m_bCustomRanges) {
    // The file is read when the job is prepared, so its current content counts. If it does not
    // exist, `m_strRanges` keeps what it held.
    if (FileExists(m_strZoneFile)) m_strRanges = CFileUtility().ReadTextFile(m_strZoneFile);
    job.strRanges = m_strRanges;
  }
  job.strVideoCodec = m_strVideoCodec;
  job.strAudioCodec = m_strAudioCodec;
}

// Checks in a fixed order and stops at the first problem with one message. The destination comes
// first, so its folder may already have been created when a missing source is reported.
BOOL CCommandLineJob::PrepareConversionJob(tag_JobRequest& job) {
  if (m_strDestination.empty()) {
    ShowStringMessage(IDS_NO_DESTINATION);
    return FALSE;
  }
  // Also adds the trailing separator to the member, so it has to run before the path is copied
  // into the job.
  if (!EnsureDestinationFolder(m_strDestination)) return FALSE;
  job.strDestination = m_strDestination;
  if (m_strSource.empty()) {
    ShowStringMessage(IDS_NO_SOURCE);
    return FALSE;
  }
  job.strSource = m_strSource;
  // A length of 0 is refused only when splitting is on, where it would give no progress through
  // the source; otherwise the value may be 0.
  if (m_bSplit && m_nInterval == 0) {
    ShowStringMessage(IDS_ZERO_LENGTH);
    return FALSE;
  }
  job.nSplitLength = m_nInterval;
  // A thumbnail alone is enough of a job; only with all three switched off is there nothing to do.
  if (!m_bAudio && !m_bVideo && !m_bImage) {
    ShowStringMessage(IDS_NO_OPERATION);
    return FALSE;
  }
  FillConversionFields(job);
  job.strImageFormat = m_strImageType;
  return TRUE;
}

BOOL CCommandLineJob::PrepareImageJob(tag_JobRequest& job) {
  static const char* const kFormats[] = {"BMP", "GIF", "JPEG", "TIFF", "PNG"};
  job.bUseFileFilter = m_bUseFilter;
  job.strFileFilter = m_strFileFilter;
  job.strMediaFolder = m_strMediaFolder;
  // The table follows the order of the output kinds: kind 7 gives index 7 - 3 = 4, "PNG".
  if (m_nOutputKind >= OUTPUT_BMP && m_nOutputKind <= OUTPUT_PNG) job.strImageFormat = kFormats[m_nOutputKind - OUTPUT_BMP];
  if (m_strDestination.empty()) {
    ShowStringMessage(IDS_NO_DESTINATION);
    return FALSE;
  }
  if (!EnsureDestinationFolder(m_strDestination)) return FALSE;
  job.strImageDestination = m_strDestination;
  job.strDestination = m_strDestination;
  job.nImageSource = m_nThumbnailSource;
  // Any value but 0 means a folder of media files. That job needs neither a source nor a split
  // length, so it is complete once the folder is found to exist, and the fields further down keep
  // their defaults.
  if (job.nImageSource != 0) {
    if (IsDirectory(m_strMediaFolder)) return TRUE;
    ShowEngineMessage(kMediaFolderInvalid, EMessageIcon::None);
    return FALSE;
  }
  if (m_strSource.empty()) {
    ShowStringMessage(IDS_NO_SOURCE);
    return FALSE;
  }
  job.strSource = m_strSource;
  if (m_bSplit && m_nInterval == 0) {
    ShowStringMessage(IDS_ZERO_LENGTH);
    return FALSE;
  }
  job.nSplitLength = m_nInterval;
  FillConversionFields(job);
  return TRUE;
}

BOOL CCommandLineJob::EnsureDestinationFolder(std::string& path) {
  // CreateFolderPath has already shown the message when it fails, so callers must not show
  // another.
  if (!IsDirectory(path) && !CreateFolderPath(path)) return FALSE;
  AddTrailingSeparator(path);
  return TRUE;
}

// Creates all missing folders of a path in two passes, upwards to the first existing folder and
// then down again. For "/a/b/c" with only "/a" present, the first pass collects "c/" and "b/" and
// stops at "/a/"; the second creates "/a/b/" and then "/a/b/c/".
BOOL CCommandLineJob::CreateFolderPath(const std::string& path) {
  if (path.empty() || IsDirectory(path)) return TRUE;
  std::string working = path;
  AddTrailingSeparator(working);
  if (IsDirectory(working)) return TRUE;

  std::vector<std::string> missing;  // innermost first
  while (!IsDirectory(working)) {
    const std::string component = LastComponent(working);
    missing.push_back(component);
    // Each component keeps its separator, so cutting off its length leaves the parent path still
    // ending in one.
    working.resize(working.size() - component.size());
    // No existing folder was found in the path, as happens with a relative path whose first folder
    // is missing. The message names the full path asked for.
    if (working.empty()) {
      ShowEngineMessage(FormatEngineString(IDS_CANNOT_CREATE_FOLDER, path), EMessageIcon::Exclamation);
      return FALSE;
    }
  }
  // Runs backwards because the outermost folder was collected last and must exist before the ones
  // inside it.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    AddTrailingSeparator(working);
    working += *it;
    std::error_code ec;
    std::filesystem::create_directory(working, ec);
    // The folder is looked up again as well, so success is reported only for one that is really
    // there. Folders made before a failure remain.
    if (ec || !IsDirectory(working)) {
      ShowEngineMessage(FormatEngineString(IDS_CANNOT_CREATE_FOLDER, path), EMessageIcon::Exclamation);
      return FALSE;
    }
  }
  return TRUE;
}
