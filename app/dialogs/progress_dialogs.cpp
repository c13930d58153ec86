/*
 * Runs a job on a worker thread behind a modal dialog and turns the messages the worker raises
 * into label texts and bar positions. OnInitDialog starts the thread, RunWorker is its body, and
 * the handlers rebuild the strings on the dialog's own thread before UpdateData copies them to the
 * labels. Cancelling a running job only asks the engine to stop; the dialog stays up until
 * WM_JOB_FINISHED arrives. A failure is shown by the worker itself, then recorded in m_bFailed,
 * after which Cancel ends the dialog at once.
 */
#include "progress_dialogs.h"

#include "engine_strings.h"
#include "media_engine.h"
#include "progress_dialogs_resource.h"
#include "progress_protocol.h"

#include <win32/shell_path.h>
#include <win32/threads.h>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

constexpr UINT IDS_UNKNOWN_ERROR = 14;
constexpr UINT IDS_IMAGE_CREATING = 99;
constexpr UINT IDS_POSITION = 103;
constexpr UINT IDS_CLIP_LENGTH = 104;
constexpr UINT IDS_CLIP_NUMBER = 105;
constexpr UINT IDS_MEDIA_LENGTH = 106;
// The byte counters have several texts each: the constructor uses the INITIAL ones for audio and
// video, a new clip uses the RESET ones, and the plain ones take over when a byte count arrives.
constexpr UINT IDS_WRITTEN_RESET = 107;
constexpr UINT IDS_WRITTEN_AUDIO_RESET = 108;
constexpr UINT IDS_WRITTEN_VIDEO_RESET = 109;
constexpr UINT IDS_FINISHED = 110;
constexpr UINT IDS_START = 111;
constexpr UINT IDS_CREATING = 112;
constexpr UINT IDS_WRITTEN_AUDIO_INITIAL = 113;
constexpr UINT IDS_WRITTEN_VIDEO_INITIAL = 114;
constexpr UINT IDS_WRITTEN = 115;
constexpr UINT IDS_WRITTEN_AUDIO = 116;
constexpr UINT IDS_WRITTEN_VIDEO = 117;
constexpr UINT IDS_STATUS = 180;
constexpr UINT IDS_STATUS_WITH = 181;

// Posted by a worker whose job failed without ending the dialog.
constexpr UINT WM_JOB_WORKER_FAILED = 0x8000 + 0x51;

// A string-table text used as a format; the table is the program's own.
template <typename... Args>
CString Formatted(UINT id, const Args&... args) {
  // The format is loaded at run time, so the compiler cannot check it: the arguments must match
  // the string's conversions in number, order and type.
  CString text;
  text.Format(LoadEngineString(id).c_str(), args...);
  return text;
}

// A format's frame without its value: "Position: %s" gives "Position: ".
CString WithoutValue(UINT id) { return Formatted(id, ""); }

// Whole kilobytes with the fraction dropped, so 1535 bytes give 1. The clamp matters where LPARAM
// is 64 bits wide and the quotient may not fit an int.
int KiloBytes(LPARAM bytes) {
  const long long kb = static_cast<long long>(bytes) / 1024;
  return static_cast<int>(std::clamp<long long>(kb, INT_MIN, INT_MAX));
}

// The fraction is dropped, so 1 of 3 gives 33. A part larger than the whole gives more than 100.
// The negated test sends a NaN to the zero result along with zero and negative totals.
int Percent(double part, double whole) {
  if (!(whole > 0.0)) return 0;
  const double p = part / whole * 100.0;
  // Converting an infinity, a NaN or a value beyond int to int is undefined, so those become 0
  // before the cast.
  if (!(p > INT_MIN && p < INT_MAX)) return 0;
  return static_cast<int>(p);
}

// Failure codes are negative as HRESULT; the cast to unsigned lets them match the hexadecimal
// labels. The result is a string literal, never null, and must not be freed.
const char* SystemErrorText(HRESULT hr) {
  switch (static_cast<unsigned>(hr)) {
    case 0x80004001u: return "Not implemented.";
    case 0x80004002u: return "No such interface supported.";
    case 0x80004003u: return "Invalid pointer.";
    case 0x80004004u: return "Operation aborted.";
    case 0x80004005u: return "Unspecified error.";
    case 0x8007000Eu: return "Not enough memory is available to complete this operation.";
    case 0x80070057u: return "The parameter is incorrect.";
    case 0x80070005u: return "Access is denied.";
    case 0x80070002u: return "The system cannot find the file specified.";
    case 0x80070003u: return "The system cannot find the path specified.";
    case 0x80040154u: return "Class not registered.";
    case 0x80070070u: return "There is not enough space on the disk.";
    case 0x800700DFu: return "The file size exceeds the limit allowed and cannot be saved.";
    case 0x80030070u: return "There is insufficient disk space to complete operation.";
    case 0x80040217u: return "No combination of intermediate filters could be found to make the connection.";
    case 0x80040218u: return "No combination of filters could be found to render the stream.";
    case 0x80040241u: return "The source filter for this file could not be loaded.";
    case 0x80040265u: return "Cannot play back the file: the format is not supported.";
    default: return "Unknown error.";
  }
}

}  // namespace

// A text of "Cannot open" with code 0x80070005 becomes "Cannot open.", a line break, then "Access
// is denied. (0x80070005).". The error's own text should therefore come without a final full stop,
// except for E_FAIL, where it is returned unchanged.
std::string MakeJobFailureMessage(const tag_ErrorDesk& error) {
  if (error.hr == E_FAIL) return error.text;
  char code[32];
  std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(error.hr));
  return error.text + ".\n" + SystemErrorText(error.hr) + " (" + code + ").";
}

// ---------------------------------------------------------------- common part

BEGIN_MESSAGE_MAP(CJobDialogBase, CDialog)
ON_MESSAGE(WM_JOB_FINISHED, OnWorkerDone)
ON_MESSAGE(WM_JOB_WORKER_FAILED, OnWorkerFailed)
END_MESSAGE_MAP()

CJobDialogBase::~CJobDialogBase() {
  // The thread works on this object, so it must have ended before the memory goes. After DoModal
  // it already has, and only the handle is left to close.
  if (m_hThread) {
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
  }
}

INT_PTR CJobDialogBase::DoModal() {
  const INT_PTR result = CDialog::DoModal();
  // The worker may still be reporting its failure; the dialog object (and
  // its failed flag) must outlive it.
  if (m_hThread) AfxWaitPumping(m_hThread);
  return result;
}

// The result is IDCANCEL whatever the outcome, so a caller tells success, stop and failure apart
// by m_bFailed and WasStopped, not by DoModal's value.
LRESULT CJobDialogBase::OnWorkerDone(WPARAM, LPARAM) {
  EndDialog(IDCANCEL);
  return 0;
}

// Without the flag the dialog stays open with its last figures until the user cancels.
LRESULT CJobDialogBase::OnWorkerFailed(WPARAM, LPARAM) {
  if (m_bEndOnWorkerFailure) EndDialog(IDCANCEL);
  return 0;
}

// Call this once the window exists and m_pEngine is set, because RunWorker reads both without a
// check. FALSE means the thread could not be created.
BOOL CJobDialogBase::StartWorker(LPTHREAD_START_ROUTINE proc) {
  // Copied here, on the dialog's thread: the caller may change its record as
  // soon as the worker runs.
  if (m_pJob) m_workerJob.CopyFrom(*m_pJob);
  m_hThread = CreateThread(nullptr, 0, proc, this, 0, &m_dwThreadId);
  return m_hThread != nullptr;
}

// A routine in m_jobRoutine takes precedence, and `conversion` chooses between the engine's two
// routines only when there is none. Both catch blocks are needed because an exception leaving a
// thread's start routine would end the whole process.
void CJobDialogBase::RunWorker(CJobDialogBase* dialog, BOOL conversion, UINT errorIcon) {
  tag_JobRequest& job = dialog->m_workerJob;
  CMediaEngine& engine = *dialog->m_pEngine;
  const HWND window = dialog->m_hWnd;
  try {
    if (dialog->m_jobRoutine)
      dialog->m_jobRoutine(engine, job, window);
    else if (conversion)
      engine.RunConversionJob(job, window);
    else
      engine.RunImageJob(job, window);
    // A normal return, including one after a stop, posts nothing from here. The job routine has to
    // see to WM_JOB_FINISHED itself, and a replacement in m_jobRoutine has the same duty.
    return;
  } catch (tag_ErrorDesk* error) {
    // The error is thrown by pointer and owned by this handler, so its text is copied into the
    // message before it is deleted.
    const std::string text = MakeJobFailureMessage(*error);
    delete error;
    AfxMessageBox(text.c_str(), MB_OK | errorIcon);
  } catch (...) {
    std::string text = LoadEngineString(IDS_UNKNOWN_ERROR);
    if (text.empty()) text = "Unknown error.";  // until the string table carries it
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONHAND);
  }
  // Set only after the message box is closed, and before the post, so the flag is in place when
  // OnWorkerFailed runs. Posting instead of sending keeps the worker from waiting for the dialog's
  // thread.
  dialog->m_bFailed = 1;
  ::PostMessage(window, WM_JOB_WORKER_FAILED, 0, 0);
}

// Shortens the path to the label's present width for display only. A null path gives an empty
// text; without the label or a device context the path stays at full length.
void CJobDialogBase::CompactToLabel(int labelId, CString& text, const char* path) {
  std::string compacted = path ? path : "";
  CWnd* label = GetDlgItem(labelId);
  if (label) {
    RECT rc{};
    label->GetClientRect(&rc);
    CDC* dc = GetDC();
    // PathCompactPathA edits in place and expects room for MAX_PATH characters, so even a short
    // path gets the larger buffer.
    compacted.resize(std::max<size_t>(compacted.size(), MAX_PATH) + 1);
    if (dc) {
      PathCompactPathA(dc->GetSafeHdc(), compacted.data(), static_cast<UINT>(rc.right - rc.left));
      ReleaseDC(dc);
    }
    // Drops the null padding: a 40-character path that fits the label goes from 261 characters
    // back to 40.
    compacted.resize(std::char_traits<char>::length(compacted.c_str()));
  }
  // The path goes in as an argument, not as the format, so a percent sign in a file name stays
  // plain text.
  text.Format("%s", compacted.c_str());
}

// ---------------------------------------------------------------- Status dialog

BEGIN_MESSAGE_MAP(CStatusDialog, CJobDialogBase)
ON_MESSAGE(WM_JOB_SETRANGE, OnProgressRange)
ON_MESSAGE(WM_JOB_RESETPOS, OnProgressReset)
ON_MESSAGE(WM_JOB_SETPOS, OnProgressPos)
ON_MESSAGE(WM_JOB_SETFIELD, OnProgressText)
END_MESSAGE_MAP()

CStatusDialog::CStatusDialog() : CJobDialogBase(IDD_STATUS) {
  // The texts are set before the window exists; the first data exchange in CDialog::OnInitDialog
  // then puts them on the labels.
  m_strMediaLength = WithoutValue(IDS_MEDIA_LENGTH);
  m_strClipStart = Formatted(IDS_START, FormatTime(0.0, TRUE).c_str());
  m_strClipStop = Formatted(IDS_FINISHED, FormatTime(0.0, TRUE).c_str());
  // The percent sign is itself a text argument, so this string needs a text conversion after its
  // three integers.
  m_strClipNumber = Formatted(IDS_CLIP_NUMBER, 0, 0, 0, "%");
  m_strPosition = WithoutValue(IDS_POSITION);
  m_strClipLength = WithoutValue(IDS_CLIP_LENGTH);
  m_strWritten = Formatted(IDS_WRITTEN_RESET, 0);
  m_strWrittenVideo = Formatted(IDS_WRITTEN_VIDEO_INITIAL, 0);
  m_strWrittenAudio = Formatted(IDS_WRITTEN_AUDIO_INITIAL, 0);
  m_strCreating = Formatted(IDS_CREATING, 0, "%");
}

// The first pass attaches the two bars to their controls. Each later UpdateData(FALSE) rewrites
// all the labels from the strings, so a handler need only change its own string.
void CStatusDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_CLIP_PROGRESS, m_clipBar);
  DDX_Control(dx, IDC_TOTAL_PROGRESS, m_totalBar);
  DDX_Text(dx, IDC_MEDIA_LENGTH, m_strMediaLength);
  DDX_Text(dx, IDC_CLIP_NUMBER, m_strClipNumber);
  DDX_Text(dx, IDC_OUTPUT_PATH, m_strOutputPath);
  DDX_Text(dx, IDC_CLIP_LENGTH, m_strClipLength);
  DDX_Text(dx, IDC_POSITION, m_strPosition);
  DDX_Text(dx, IDC_WRITTEN, m_strWritten);
  DDX_Text(dx, IDC_CLIP_START, m_strClipStart);
  DDX_Text(dx, IDC_CLIP_STOP, m_strClipStop);
  DDX_Text(dx, IDC_CREATING, m_strCreating);
  DDX_Text(dx, IDC_WRITTEN_AUDIO, m_strWrittenAudio);
  DDX_Text(dx, IDC_WRITTEN_VIDEO, m_strWrittenVideo);
  DDX_Text(dx, IDC_NOTE, m_strNote);
}

// The base call comes first because it attaches the bars and fills the labels; a worker started
// earlier could report to bars not yet attached.
BOOL CStatusDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  StartWorker(ConversionThreadProc);
  return TRUE;
}

DWORD CStatusDialog::ConversionThreadProc(LPVOID param) {
  // StartWorker passes a CJobDialogBase pointer as void*, and the inner cast reads it as a
  // CStatusDialog. This relies on CJobDialogBase staying the first base, ahead of CFormatBase, so
  // both share one address.
  RunWorker(static_cast<CJobDialogBase*>(static_cast<CStatusDialog*>(param)), TRUE, MB_ICONHAND);
  return 0;
}

// After a failure no job is left to wait for, so the dialog ends directly. Otherwise m_bClosing
// lets just the first press through, and later ones do nothing while the job winds down.
void CStatusDialog::OnCancel() {
  if (m_bFailed) {
    EndDialog(IDCANCEL);
    return;
  }
  if (m_bClosing) return;
  m_bClosing = 1;
  if (m_pEngine) {
    // The flag is set before the running job is cancelled, so it already stands when the cancel
    // takes effect.
    m_pEngine->m_nStop = 1;
    m_pEngine->CancelRunningJob();
  }
}

// `value` is a plain count for the clips but a pointer to a LONGLONG for the clip's progress,
// which must stay valid until the handler returns.
LRESULT CStatusDialog::OnProgressRange(WPARAM code, LPARAM value) {
  if (code == JOB_FIELD_CLIPS) {
    m_totalBar.SetRange(0, static_cast<short>(value));
    m_totalBar.SetPos(0);
    m_nTotalClips = static_cast<int>(value);
  } else if (code == JOB_FIELD_CLIP_PROGRESS) {
    m_llClipSteps = *reinterpret_cast<const LONGLONG*>(value) / 1000;
    // The range is passed as short, so it is capped at 10000. A length of 20,000,000 gives 20,000
    // steps and a bar of 10,000; m_llClipSteps keeps the uncapped figure for OnProgressPos.
    m_clipBar.SetRange(0, static_cast<short>(std::min<LONGLONG>(m_llClipSteps, 10000)));
    m_clipBar.SetPos(0);
    m_strPosition = WithoutValue(IDS_POSITION);
    m_strWritten = Formatted(IDS_WRITTEN_RESET, 0);
    m_strWrittenAudio = Formatted(IDS_WRITTEN_AUDIO_RESET, 0);
    m_strWrittenVideo = Formatted(IDS_WRITTEN_VIDEO_RESET, 0);
    UpdateData(FALSE);
  }
  return 0;
}

// Moves the bar back only; the ranges, totals and labels stay, unlike with a range message.
LRESULT CStatusDialog::OnProgressReset(WPARAM code, LPARAM) {
  if (code == JOB_FIELD_CLIPS) m_totalBar.SetPos(0);
  else if (code == JOB_FIELD_CLIP_PROGRESS) m_clipBar.SetPos(0);
  return 0;
}

LRESULT CStatusDialog::OnProgressPos(WPARAM code, LPARAM value) {
  if (code == JOB_FIELD_CLIPS) {
    m_totalBar.SetPos(static_cast<int>(value));
  } else if (code == JOB_FIELD_CLIP_PROGRESS) {
    const LONGLONG position = *reinterpret_cast<const LONGLONG*>(value);
    int bar = 0;
    // Scales the position to the capped range: with 20,000 steps, a position of 5,000,000 is step
    // 5,000 and puts the bar at 2,500 of 10,000. A clip with no whole step leaves the bar at 0 and
    // avoids a division by zero.
    if (m_llClipSteps > 0) {
      const long double scaled = static_cast<long double>(std::min<LONGLONG>(m_llClipSteps, 10000)) /
                                 static_cast<long double>(m_llClipSteps) *
                                 static_cast<long double>(position / 1000);
      bar = static_cast<int>(std::clamp<long double>(scaled, INT_MIN, INT_MAX));
    }
    m_clipBar.SetPos(bar);
  }
  return 0;
}

LRESULT CStatusDialog::OnProgressText(WPARAM code, LPARAM value) {
  // Valid just for the codes whose `value` points to a double; other codes pass an integer or a C
  // string in the same parameter.
  auto seconds = [value] { return *reinterpret_cast<const double*>(value); };
  switch (code) {
    case JOB_FIELD_MEDIA_LENGTH:
      m_strMediaLength = Formatted(IDS_MEDIA_LENGTH, FormatTime(seconds(), TRUE).c_str());
      break;
    case JOB_FIELD_CLIP_NUMBER: {
      const int n = static_cast<int>(value);
      // Counts the clips finished before this one, so clip 3 of 3 shows 66 percent. The total
      // comes from the earlier clip range message; until then it is 0 and so is the percentage.
      m_strClipNumber = Formatted(IDS_CLIP_NUMBER, n, m_nTotalClips, Percent(n - 1, m_nTotalClips), "%");
      break;
    }
    case JOB_FIELD_OUTPUT_PATH:
      CompactToLabel(IDC_OUTPUT_PATH, m_strOutputPath, reinterpret_cast<const char*>(value));
      break;
    case JOB_FIELD_CLIP_LENGTH:
      // Kept for the position case, which divides by it; the length must therefore arrive before
      // the clip's positions.
      m_dClipLengthSeconds = seconds();
      m_strClipLength = Formatted(IDS_CLIP_LENGTH, FormatTime(m_dClipLengthSeconds, TRUE).c_str());
      break;
    case JOB_FIELD_POSITION:
      m_strPosition = Formatted(IDS_POSITION, FormatTime(seconds(), TRUE).c_str());
      m_strCreating = Formatted(IDS_CREATING, Percent(seconds(), m_dClipLengthSeconds), "%");
      break;
    case JOB_FIELD_WRITTEN:
      m_strWritten = Formatted(IDS_WRITTEN, KiloBytes(value));
      break;
    case JOB_FIELD_CLIP_START:
      m_strClipStart = Formatted(IDS_START, FormatTime(seconds(), TRUE).c_str());
      break;
    case JOB_FIELD_CLIP_STOP:
      m_strClipStop = Formatted(IDS_FINISHED, FormatTime(seconds(), TRUE).c_str());
      break;
    case JOB_FIELD_WRITTEN_VIDEO:
      m_strWrittenVideo = Formatted(IDS_WRITTEN_VIDEO, KiloBytes(value));
      break;
    case JOB_FIELD_WRITTEN_AUDIO:
      m_strWrittenAudio = Formatted(IDS_WRITTEN_AUDIO, KiloBytes(value));
      break;
    case JOB_FIELD_STATUS: {
      // The status goes to the dialog's caption. Only the exact text "Done" selects the plain
      // caption; a null pointer is shown as an empty status.
      const char* text = reinterpret_cast<const char*>(value);
      if (text && std::string(text) == "Done")
        SetWindowText(LoadEngineString(IDS_STATUS).c_str());
      else
        SetWindowText(Formatted(IDS_STATUS_WITH, text ? text : ""));
      break;
    }
    default:
      break;
  }
  UpdateData(FALSE);
  return 0;
}

// ---------------------------------------------------------------- image dialog

BEGIN_MESSAGE_MAP(CImageProgressDialog, CJobDialogBase)
ON_MESSAGE(WM_JOB_SETRANGE, OnProgressRange)
ON_MESSAGE(WM_JOB_RESETPOS, OnProgressReset)
ON_MESSAGE(WM_JOB_SETPOS, OnProgressPos)
ON_MESSAGE(WM_JOB_SETFIELD, OnProgressText)
ON_MESSAGE(WM_CLOSE, OnCloseMessage)
END_MESSAGE_MAP()

CImageProgressDialog::CImageProgressDialog() : CJobDialogBase(IDD_IMAGE_PROGRESS) {
  // Stands in until OnInitDialog loads the text from the string table.
  m_strStatus = "Image creating: ";
}

void CImageProgressDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_TOTAL_PROGRESS, m_bar);
  DDX_Text(dx, IDC_CURRENT_FILE, m_strCurrentFile);
  DDX_Text(dx, IDC_IMAGE_STATUS, m_strStatus);
}

BOOL CImageProgressDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  StartWorker(ImageThreadProc);
  // The worker already runs, but its window messages are handled only when this thread returns to
  // its message loop, so this zero cannot overwrite a later percentage.
  m_strStatus = Formatted(IDS_IMAGE_CREATING, 0, "%");
  UpdateData(FALSE);
  return TRUE;
}

DWORD CImageProgressDialog::ImageThreadProc(LPVOID param) {
  // The zero gives a tag_ErrorDesk failure a message box without an icon, and FALSE selects the
  // engine's image routine.
  RunWorker(static_cast<CJobDialogBase*>(static_cast<CImageProgressDialog*>(param)), FALSE, 0);
  return 0;
}

// Works in the same three states as the Status dialog, with m_bStopping as the guard that
// WasStopped reports.
void CImageProgressDialog::OnCancel() {
  if (m_bFailed) {
    EndDialog(IDCANCEL);
    return;
  }
  if (m_bStopping) return;
  m_bStopping = 1;
  if (m_pEngine) {
    m_pEngine->m_nStop = 1;
    m_pEngine->CancelRunningJob();
  }
}

// Closing the window takes the same path as Cancel, so it too waits for a running job instead of
// destroying the window under the worker.
LRESULT CImageProgressDialog::OnCloseMessage(WPARAM, LPARAM) {
  OnCancel();
  return 0;
}

// Keeps the image count, which OnProgressPos needs for its percentage.
LRESULT CImageProgressDialog::OnProgressRange(WPARAM code, LPARAM value) {
  if (code == JOB_FIELD_IMAGES) {
    m_bar.SetRange(0, static_cast<short>(value));
    m_bar.SetPos(0);
    m_nTotalImages = static_cast<int>(value);
  }
  return 0;
}

LRESULT CImageProgressDialog::OnProgressReset(WPARAM code, LPARAM) {
  if (code == JOB_FIELD_IMAGES) m_bar.SetPos(0);
  return 0;
}

LRESULT CImageProgressDialog::OnProgressPos(WPARAM code, LPARAM value) {
  if (code == JOB_FIELD_IMAGES) {
    m_bar.SetPos(static_cast<int>(value));
    int percent = 0;
    // The fraction is dropped, so 3 of 8 images show 37 percent; without a known total it stays 0.
    if (m_nTotalImages > 0)
      percent = static_cast<int>(static_cast<long double>(value) / m_nTotalImages * 100);
    m_strStatus = Formatted(IDS_IMAGE_CREATING, percent, "%");
  }
  UpdateData(FALSE);
  return 0;
}

LRESULT CImageProgressDialog::OnProgressText(WPARAM code, LPARAM value) {
  if (code == JOB_FIELD_CURRENT_FILE) CompactToLabel(IDC_CURRENT_FILE, m_strCurrentFile, reinterpret_cast<const char*>(value));
  UpdateData(FALSE);
  return 0;
}
