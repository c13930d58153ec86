/*
 * Collects the options of a media job, checks them and starts it in a modal progress dialog.
 * LoadSettings fills the members before the window exists, UpdateData moves them to and from the
 * controls, and SaveSettings stores them through the same BindSettings table. Handlers read the
 * controls first, because UpdateOutputPage and others write the exchanged members back and would
 * wipe typed text. OnOK leads through RunJob to BuildConversionJob or BuildImageJob, which fill a
 * tag_JobRequest or refuse, and then to a progress dialog that works on that record and the shared
 * m_engine.
 */
#include "main_dialog.h"

#include "about_dialog.h"
#include "engine_strings.h"
#include "file_utility.h"
#include "job_records.h"
#include "main_resource.h"
#include "progress_dialogs.h"
#include "settings_table.h"

#ifdef SELVANE_HAVE_RANGES_DIALOG
#include "ranges_dialog.h"
#endif

#include <win32/files.h>
#include <win32/shell_path.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// These ids go to LoadEngineString and FormatEngineString, so a number may change only together
// with the text it selects.
constexpr UINT IDS_NO_DESTINATION = 7;
constexpr UINT IDS_NO_SOURCE = 8;
constexpr UINT IDS_ZERO_LENGTH = 9;
constexpr UINT IDS_ASK_CREATE_FOLDER = 10;
constexpr UINT IDS_CANNOT_CREATE_FOLDER = 11;
constexpr UINT IDS_NO_OPERATION = 120;
constexpr UINT IDS_ABOUT_MENU = 125;
const char* const kMediaFolderInvalid = "Path to Media folders invalid.";
// Pairs of label and patterns separated by bars; a double bar ends the list.
const char* const kSourceFilter =
    "All supported formats|*.avi;*.mpeg;*.mpg;*.mov;*.wav;*.wave;*.mp3|AVI files(*.avi)|*.avi|MPEG files(*.mpeg, "
    "*.mpg)|*.mpeg;*.mpg|MOV files(*.mov)|*.mov|MP3 files(*.mp3)|*.mp3|WAVE files(*.wave, *wav)|*.wave;*.wav|All "
    "files(*.*)|*.*||";
// The working copy of a folder path that is created component by component.
constexpr size_t kFolderBufferSize = 1024;
constexpr char kSeparator = '/';

void ShowStringMessage(UINT id) { AfxMessageBox(LoadEngineString(id).c_str(), MB_OK | MB_ICONEXCLAMATION); }

bool IsDirectory(const std::string& path) { return !path.empty() && PathIsDirectory(path.c_str()); }

// An empty path stays empty, as a separator alone would turn it into the root folder.
void AddTrailingSeparator(std::string& path) {
  if (!path.empty() && path.back() != kSeparator) path += kSeparator;
}

// The last component with its trailing separator: "/a/b/c/" gives "c/".
std::string LastComponent(const std::string& path) {
  if (path.empty()) return path;
  const size_t end = path.back() == kSeparator ? path.size() - 1 : path.size();
  // The search starts before a trailing separator. Otherwise "/a/b/" would give an empty
  // component, and the loop in CreateFolderPath would never shorten its path. With no earlier
  // separator the whole path is the component.
  const size_t slash = end == 0 ? std::string::npos : path.rfind(kSeparator, end - 1);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The conversion kinds use the output page and the status dialog, the image kinds the thumbnail
// page and the image progress dialog. A kind in neither group runs nothing.
bool IsConversionKind(int kind) {
  return kind == OUTPUT_AVI || kind == OUTPUT_MP3 || kind == OUTPUT_WAV || kind == OUTPUT_MPEG1;
}
// A range test, so the image kinds must stay consecutive, with OUTPUT_BMP first and OUTPUT_PNG
// last.
bool IsImageKind(int kind) { return kind >= OUTPUT_BMP && kind <= OUTPUT_PNG; }

// Caps at UINT_MAX, where a plain cast would wrap round to a small length.
UINT Saturated(unsigned long long value) { return value > UINT_MAX ? UINT_MAX : static_cast<UINT>(value); }

}  // namespace

// The text settings, held by the dialog as CString, pass through these.
struct tag_MainSettingTexts {
  std::string source, upload, zoneFile, zoneMediaFile;
  std::string audioCodec, videoCodec, imageType, filter, folder;
  // Carries m_nLength, which is unsigned in the dialog; LoadSettings and SaveSettings cast between
  // the two.
  int interval = 0;
};

BEGIN_MESSAGE_MAP(CMainDialog, CDialog)
  ON_WM_SYSCOMMAND()
  ON_BN_CLICKED(IDC_BROWSE_SOURCE, OnBrowseSource)
  ON_BN_CLICKED(IDC_BROWSE_DESTINATION, OnBrowseDestination)
  ON_BN_CLICKED(IDC_CUSTOM_RANGES, OnUseCustomRanges)
  ON_BN_CLICKED(IDC_EXACTLY, OnUseCustomRanges)
  ON_BN_CLICKED(IDC_RANGES, OnRanges)
  ON_EN_SETFOCUS(IDC_SOURCE, OnSourceSetFocus)
  ON_EN_KILLFOCUS(IDC_SOURCE, OnSourceKillFocus)
  ON_BN_CLICKED(IDC_SPLIT, UpdateSplitControls)
  ON_CBN_SELCHANGE(IDC_OUTPUT_KIND, OnOutputTypeChange)
  ON_CBN_SELCHANGE(IDC_LENGTH_UNIT, OnLengthUnitChange)
END_MESSAGE_MAP()

CMainDialog::CMainDialog(CWnd* parent) : CDialog(IDD_MAIN, parent) {
  m_hIcon = ::LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
}

CMainDialog::~CMainDialog() = default;

// The one table for both directions: a setting added here is loaded and saved, but one held in the
// texts also needs its copy line in LoadSettings and in SaveSettings. The binding gets addresses,
// so texts and dialog must outlive its use.
void CMainDialog::BindSettings(CSettingsBinding& b, tag_MainSettingTexts& t) {
  b.Bind(SETTING_Source, &t.source);
  b.Bind(SETTING_Upload, &t.upload);
  b.Bind(SETTING_ZoneFile, &t.zoneFile);
  b.Bind(SETTING_ZoneMediaFile, &t.zoneMediaFile);
  b.Bind(SETTING_TimeFormat, &m_nLengthUnit);
  b.Bind(SETTING_OutputExtension, &m_nOutputKind);
  b.Bind(SETTING_IsSplit, &m_bSplit);
  b.Bind(SETTING_Video, &m_outputPage.m_bIncludeVideo);
  b.Bind(SETTING_Interval, &t.interval);
  b.Bind(SETTING_Audio, &m_outputPage.m_bIncludeAudio);
  b.Bind(SETTING_AudioCompressor, &t.audioCodec);
  b.Bind(SETTING_VideoCompressor, &t.videoCodec);
  b.Bind(SETTING_ImageType, &t.imageType);
  b.Bind(SETTING_Resize, &m_outputPage.m_bResize);
  b.Bind(SETTING_Image, &m_outputPage.m_bCreateThumbnail);
  b.Bind(SETTING_Point, &m_bCustomRanges);
  b.Bind(SETTING_Exactly, &m_bExactly);
  b.Bind(SETTING_AvgTimePerFrame, &m_nAvgTimePerFrame);
  b.Bind(SETTING_ImgFilter, &t.filter);
  b.Bind(SETTING_ImgSourcFolder, &t.folder);
  b.Bind(SETTING_UseFilter, &m_thumbnailPage.m_bUseFilter);
  b.Bind(SETTING_ThumbnailSrcType, &m_thumbnailPage.m_nImageSource);
  b.Bind(SETTING_mpeg_Codec, &m_nMpegCodec);
  b.BindEngine(m_engine);
}

void CMainDialog::LoadSettings(CSettingsProfile& profile, const std::string& uploadDefault) {
  CSettingsBinding binding;
  tag_MainSettingTexts t;
  BindSettings(binding, t);
  binding.Load(profile, uploadDefault);
  // The texts receive their values in Load, so copying them to the members has to follow it.
  m_strSource = t.source;
  m_strDestination = t.upload;
  m_strZoneFile = t.zoneFile;
  m_strZoneMediaFile = t.zoneMediaFile;
  m_nLength = static_cast<UINT>(t.interval);
  m_outputPage.m_strAudioCodec = t.audioCodec;
  m_outputPage.m_strVideoCodec = t.videoCodec;
  m_outputPage.m_strImageType = t.imageType;
  m_thumbnailPage.m_strFilter = t.filter;
  m_thumbnailPage.m_strFolder = t.folder;
}

void CMainDialog::SaveSettings(CSettingsProfile& profile) {
  CSettingsBinding binding;
  tag_MainSettingTexts t;
  BindSettings(binding, t);
  // The reverse order of LoadSettings: the texts must be filled before Save reads them through the
  // binding.
  t.source = m_strSource.str();
  t.upload = m_strDestination.str();
  t.zoneFile = m_strZoneFile.str();
  t.zoneMediaFile = m_strZoneMediaFile.str();
  t.interval = static_cast<int>(m_nLength);
  t.audioCodec = m_outputPage.m_strAudioCodec.str();
  t.videoCodec = m_outputPage.m_strVideoCodec.str();
  t.imageType = m_outputPage.m_strImageType.str();
  t.filter = m_thumbnailPage.m_strFilter.str();
  t.folder = m_thumbnailPage.m_strFolder.str();
  binding.Save(profile);
}

void CMainDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_RANGES, m_btnRanges);
  DDX_Control(dx, IDOK, m_btnRun);
  DDX_Text(dx, IDC_SOURCE, m_strSource);
  DDX_Text(dx, IDC_DESTINATION, m_strDestination);
  DDX_Check(dx, IDC_SPLIT, m_bSplit);
  DDX_Check(dx, IDC_CUSTOM_RANGES, m_bCustomRanges);
  DDX_Check(dx, IDC_EXACTLY, m_bExactly);
  DDX_Text(dx, IDC_LENGTH, m_nLength);
  // Checks the field exchanged just before it, so the two lines stay together. Zero passes here
  // and is refused only when a job with splitting is built.
  DDV_MinMaxUInt(dx, m_nLength, 0, UINT_MAX);
  DDX_CBIndex(dx, IDC_LENGTH_UNIT, m_nLengthUnit);
  DDX_CBIndex(dx, IDC_OUTPUT_KIND, m_nOutputKind);
}

BOOL CMainDialog::OnInitDialog() {
  // The base call runs DoDataExchange, which binds m_btnRanges and shows the loaded settings; the
  // lines below rely on it.
  CDialog::OnInitDialog();
  CoInitialize(nullptr);

  const std::string about = LoadEngineString(IDS_ABOUT_MENU);
  // The about entry is left out when its text can't be loaded.
  if (CMenu* menu = GetSystemMenu(FALSE); menu && !about.empty()) {
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about.c_str());
  }
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  m_btnRanges.EnableWindow(m_bCustomRanges);

  m_thumbnailPage.m_pEngine = &m_engine;
  m_outputPage.m_pEngine = &m_engine;
  // Both pages must exist before UpdateOutputPage, which shows one and hides the other.
  m_thumbnailPage.Create(IDD_THUMBNAIL_PAGE, this);
  m_outputPage.Create(IDD_OUTPUT_PAGE, this);
  RECT window{};
  GetWindowRect(&window);
  const int width = (window.right - window.left) - 27;
  const int height = (window.bottom - window.top) - 270;
  m_thumbnailPage.MoveWindow(11, 210, width, height, TRUE);
  m_outputPage.MoveWindow(11, 210, width, height, TRUE);

  // Enables the split fields by m_bSplit alone; ReloadSource comes after it because it narrows
  // them further to sources with audio or video.
  UpdateSplitControls();
  ReloadSource();
  UpdateOutputPage();
  return TRUE;
}

void CMainDialog::OnSysCommand(UINT id, LPARAM lParam) {
  // The system uses the low four bits of the command itself, so they are masked off before
  // comparing.
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDialog about;
    about.DoModal();
    return;
  }
  CDialog::OnSysCommand(id, lParam);
}

void CMainDialog::OnBrowseSource() {
  // Takes over what was typed in the other fields, which the write-back at the end would otherwise
  // replace with old values.
  UpdateData(TRUE);
  std::string path = m_strSource.str();
  CFileUtility().PromptOpenFile(path, kSourceFilter);
  // An empty path keeps the present source. Any other path is analysed again, even if it is the
  // same one.
  if (!path.empty()) {
    m_strSource = path;
    ReloadSource();
  }
  UpdateData(FALSE);
}

void CMainDialog::OnBrowseDestination() {
  UpdateData(TRUE);
  std::string folder = m_strDestination.str();
  CFileUtility().BrowseForFolder(folder);
  if (!folder.empty()) m_strDestination = folder;
  UpdateData(FALSE);
}

void CMainDialog::OnSourceSetFocus() {
  UpdateData(TRUE);
  // Remembered so that leaving the field starts a new analysis only if the text has changed.
  m_strSourceAtFocus = m_strSource;
}

void CMainDialog::OnSourceKillFocus() {
  UpdateData(TRUE);
  if (m_strSource != m_strSourceAtFocus) ReloadSource();
  m_strSourceAtFocus.Empty();
}

void CMainDialog::ReloadSource() {
  // The text returned by the analysis becomes the window title. It must run before
  // UpdateOutputPage, which reads the audio and video flags from the engine.
  SetWindowText(m_engine.AnalyseSource(m_strSource.str()).c_str());
  UpdateOutputPage();
}

void CMainDialog::OnOutputTypeChange() {
  UpdateData(TRUE);
  UpdateOutputPage();
}

// Fits pages and controls to the output kind and the analysed source. It ends by writing the
// members to the controls, so callers must have read the controls before.
void CMainDialog::UpdateOutputPage() {
  if (IsConversionKind(m_nOutputKind)) {
    m_thumbnailPage.ShowWindow(SW_HIDE);
    m_outputPage.ShowWindow(SW_SHOW);
    m_outputPage.ApplyOutputType(m_nOutputKind);
  } else if (IsImageKind(m_nOutputKind)) {
    // The page's image kind is set before UpdateControls is called on it.
    m_thumbnailPage.m_nImageKind = m_nOutputKind;
    m_thumbnailPage.ShowWindow(SW_SHOW);
    m_outputPage.ShowWindow(SW_HIDE);
    m_thumbnailPage.UpdateControls();
  }
  const BOOL media = m_engine.m_bSourceHasAudio || m_engine.m_bSourceHasVideo;
  GetDlgItem(IDC_CUSTOM_RANGES)->EnableWindow(media);
  GetDlgItem(IDC_SPLIT)->EnableWindow(media);
  // The ranges button needs both the checked option and a source with audio or video.
  GetDlgItem(IDC_RANGES)->EnableWindow(m_bCustomRanges && media);
  for (int id : {IDC_LENGTH, IDC_LENGTH_UNIT, IDC_EXACTLY}) GetDlgItem(id)->EnableWindow(m_bSplit && media);
  UpdateData(FALSE);
}

void CMainDialog::UpdateSplitControls() {
  UpdateData(TRUE);
  for (int id : {IDC_LENGTH, IDC_LENGTH_UNIT, IDC_EXACTLY}) GetDlgItem(id)->EnableWindow(m_bSplit);
}

void CMainDialog::OnUseCustomRanges() {
  UpdateData(TRUE);
  m_btnRanges.EnableWindow(m_bCustomRanges);
}

void CMainDialog::OnLengthUnitChange() {
  // The exchange overwrites m_nLengthUnit with the new choice, so the old unit is saved first;
  // without it the length couldn't be converted.
  const int oldUnit = m_nLengthUnit;
  UpdateData(TRUE);
  const int newUnit = m_nLengthUnit;
  const LONGLONG duration = m_engine.m_llSourceFrameDuration;
  // Frame durations count units of 100 ns, and the rate is cut to whole frames per second: 400000
  // gives 25, 333667 gives 29. A duration that isn't positive gives 0, as does one longer than a
  // second.
  const unsigned long long fps = duration > 0 ? static_cast<unsigned long long>(10000000LL / duration) : 0;
  // The wider type holds any length times 1000, so the products below can't overflow before
  // Saturated caps them.
  const unsigned long long length = m_nLength;
  if (oldUnit != newUnit) {
    switch (newUnit) {
      case LENGTH_UNIT_SECONDS:
        // Whole seconds only: 1999 ms becomes 1.
        if (oldUnit == LENGTH_UNIT_MILLISECONDS)
          m_nLength = static_cast<UINT>(length / 1000);
        else if (oldUnit == LENGTH_UNIT_FRAMES) {
          // Without a usable rate the length can't be converted, so the unit goes back to frames
          // and the final UpdateData resets the list.
          if (duration == 0 || fps == 0) m_nLengthUnit = LENGTH_UNIT_FRAMES;
          else m_nLength = static_cast<UINT>(length / fps);
        }
        break;
      case LENGTH_UNIT_MILLISECONDS:
        if (oldUnit == LENGTH_UNIT_SECONDS)
          m_nLength = Saturated(length * 1000);
        else if (oldUnit == LENGTH_UNIT_FRAMES) {
          // With 25 frames per second, 50 frames become 2000 ms.
          if (duration == 0 || fps == 0) m_nLengthUnit = LENGTH_UNIT_FRAMES;
          else m_nLength = Saturated(length * 1000 / fps);
        }
        break;
      case LENGTH_UNIT_FRAMES:
        if (duration == 0) {
          m_nLengthUnit = oldUnit;
        } else if (oldUnit == LENGTH_UNIT_SECONDS) {
          m_nLength = Saturated(length * fps);
        } else if (oldUnit == LENGTH_UNIT_MILLISECONDS) {
          // At 25 frames per second, 1500 ms gives 37.5 and is cut to 37. The limit is tested
          // before the cast, since converting a double beyond the range of UINT is undefined.
          const double frames = static_cast<double>(fps) * (static_cast<double>(length) * 0.001);
          m_nLength = frames >= static_cast<double>(UINT_MAX) ? UINT_MAX : static_cast<UINT>(frames);
        }
        break;
      default:
        break;
    }
  }
  UpdateData(FALSE);
}

void CMainDialog::OnRanges() {
  // Makes the ranges dialog open with the source path as it stands in the field.
  UpdateData(TRUE);
#ifdef SELVANE_HAVE_RANGES_DIALOG
  auto* ranges = new CRangesDialog(nullptr);
  ranges->m_strSourcePath = m_strSource;
  ranges->DoModal();
  delete ranges;
#endif
}

void CMainDialog::OnOK() {
  // A field that fails its check stops the run here. The base OnOK isn't called, so the window
  // stays open for further jobs.
  if (!UpdateData(TRUE)) return;
  m_outputPage.Save();
  m_thumbnailPage.Save();
  RunJob();
}

void CMainDialog::OnCancel() {
  m_outputPage.Save();
  m_thumbnailPage.Save();
  // Calls the base OnOK and not OnCancel, so the controls are read into the members that
  // SaveSettings uses afterwards.
  CDialog::OnOK();
}

void CMainDialog::RunJob() {
  // The progress dialog holds only a pointer to this record, which is valid because DoModal
  // returns before the record goes out of scope.
  tag_JobRequest job;
  if (IsConversionKind(m_nOutputKind)) {
    // The build methods tell the user about a refused job themselves, so nothing is reported here.
    if (BuildConversionJob(job)) RunStatusDialog(job);
  } else if (IsImageKind(m_nOutputKind)) {
    if (BuildImageJob(job)) RunImageProgressDialog(job);
  }
}

void CMainDialog::RunStatusDialog(tag_JobRequest& job) {
  CStatusDialog dialog;
  dialog.m_pJob = &job;
  dialog.m_pEngine = &m_engine;
  dialog.DoModal();
}

void CMainDialog::RunImageProgressDialog(tag_JobRequest& job) {
  CImageProgressDialog dialog;
  dialog.m_pJob = &job;
  dialog.m_pEngine = &m_engine;
  dialog.DoModal();
}

void CMainDialog::FillCommonJobFields(tag_JobRequest& job) {
  job.bIncludeAudio = m_outputPage.m_bIncludeAudio;
  job.bIncludeVideo = m_outputPage.m_bIncludeVideo;
  job.nLengthUnit = m_nLengthUnit;
  job.nOutputKind = m_nOutputKind;
  job.bResize = m_outputPage.m_bResize;
  job.bThumbnail = m_outputPage.m_bCreateThumbnail;
  job.bDropShortLastClip = m_bExactly;
  job.bSplitEveryRange = m_bSplit;
  job.nTargetFrameDuration = TARGET_FRAME_DURATION;
  // With custom ranges off the record gets no ranges, even if m_strRanges still holds text from an
  // earlier run.
  if (m_bCustomRanges) {
    // A missing file keeps the text read at an earlier run.
    if (PathFileExists(m_strZoneFile)) m_strRanges = CFileUtility().ReadTextFile(m_strZoneFile.str());
    job.strRanges = m_strRanges.str();
  }
}

// Checks in a fixed order and stops at the first failure, so one message is shown at a time. A
// folder made by ConfirmFolder stays even if a later check refuses the job.
BOOL CMainDialog::BuildConversionJob(tag_JobRequest& job) {
  if (m_strDestination.IsEmpty()) {
    ShowStringMessage(IDS_NO_DESTINATION);
    return FALSE;
  }
  if (!ConfirmFolder(m_strDestination)) return FALSE;
  job.strDestination = m_strDestination.str();
  if (m_strSource.IsEmpty()) {
    ShowStringMessage(IDS_NO_SOURCE);
    return FALSE;
  }
  job.strSource = m_strSource.str();
  // A length of zero matters only when splitting; otherwise it is passed on as it is.
  if (m_nLength == 0 && m_bSplit) {
    ShowStringMessage(IDS_ZERO_LENGTH);
    return FALSE;
  }
  job.nSplitLength = static_cast<int>(m_nLength);
  // A thumbnail alone is enough to make a job.
  if (!m_outputPage.m_bIncludeAudio && !m_outputPage.m_bIncludeVideo && !m_outputPage.m_bCreateThumbnail) {
    ShowStringMessage(IDS_NO_OPERATION);
    return FALSE;
  }
  FillCommonJobFields(job);
  job.strVideoCodec = m_outputPage.m_strVideoCodec.str();
  job.strAudioCodec = m_outputPage.m_strAudioCodec.str();
  job.strImageFormat = m_outputPage.m_strImageType.str();
  return TRUE;
}

BOOL CMainDialog::BuildImageJob(tag_JobRequest& job) {
  // Indexed by the distance from OUTPUT_BMP, so the names must keep the order of the image kinds.
  static const char* const kFormats[] = {"BMP", "GIF", "JPEG", "TIFF", "PNG"};
  job.bUseFileFilter = m_thumbnailPage.m_bUseFilter;
  job.strFileFilter = m_thumbnailPage.m_strFilter.str();
  job.strMediaFolder = m_thumbnailPage.m_strFolder.str();
  job.strImageDestination = m_strDestination.str();
  if (IsImageKind(m_nOutputKind)) job.strImageFormat = kFormats[m_nOutputKind - OUTPUT_BMP];
  if (m_strDestination.IsEmpty()) {
    ShowStringMessage(IDS_NO_DESTINATION);
    return FALSE;
  }
  if (!ConfirmFolder(m_strDestination)) return FALSE;
  job.strDestination = m_strDestination.str();
  job.nImageSource = m_thumbnailPage.m_nImageSource;
  // With a media folder as the source, the folder check is the last one: source path, split length
  // and the common fields are not filled in and keep their initial values.
  if (job.nImageSource != 0) {
    if (PathIsDirectory(m_thumbnailPage.m_strFolder)) return TRUE;
    AfxMessageBox(kMediaFolderInvalid, MB_OK);
    return FALSE;
  }
  if (m_strSource.IsEmpty()) {
    ShowStringMessage(IDS_NO_SOURCE);
    return FALSE;
  }
  job.strSource = m_strSource.str();
  if (m_nLength == 0 && m_bSplit) {
    ShowStringMessage(IDS_ZERO_LENGTH);
    return FALSE;
  }
  job.nSplitLength = static_cast<int>(m_nLength);
  FillCommonJobFields(job);
  job.strVideoCodec = m_outputPage.m_strVideoCodec.str();
  job.strAudioCodec = m_outputPage.m_strAudioCodec.str();
  return TRUE;
}

BOOL CMainDialog::ConfirmFolder(const CString& folder) {
  if (IsDirectory(folder.str())) return TRUE;
  const std::string question = FormatEngineString(IDS_ASK_CREATE_FOLDER, folder.str());
  // Declining refuses the job without a further message.
  if (AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return FALSE;
  return CreateFolderPath(folder);
}

// Makes a folder and its missing parents. For "/a/b/c" with only "/a" present, the first loop
// strips "c/" and "b/" until "/a/" is left, and the second makes "/a/b/" and then "/a/b/c/".
// Folders already made remain if a later one fails.
BOOL CMainDialog::CreateFolderPath(const CString& folder) {
  const std::string path = folder.str();
  auto refuse = [&] {
    AfxMessageBox(FormatEngineString(IDS_CANNOT_CREATE_FOLDER, path).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  };
  if (path.empty() || IsDirectory(path)) return TRUE;
  std::string working = path;
  AddTrailingSeparator(working);
  if (IsDirectory(working)) return TRUE;
  // The working copy has room for 1023 characters and its end.
  if (working.size() >= kFolderBufferSize) return refuse();

  std::vector<std::string> missing;  // innermost first
  while (!IsDirectory(working)) {
    const std::string component = LastComponent(working);
    missing.push_back(component);
    working.resize(working.size() - component.size());
    // Nothing is left to build on, as with a relative path whose first folder doesn't exist.
    if (working.empty()) return refuse();
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    AddTrailingSeparator(working);
    working += *it;
    // Creation also fails when the folder has appeared in the meantime, which is fine, so only a
    // folder that is still absent counts as an error.
    if (!CreateDirectory(working.c_str(), nullptr) && !IsDirectory(working)) return refuse();
  }
  return TRUE;
}
