// How a job on its worker thread reports to its progress dialog: five private
// messages sent synchronously, the field code in wParam. A pointer in lParam
// is valid only while the message is handled; the receiver copies the value.
#pragma once

#include <win32/base.h>

constexpr UINT WM_JOB_SETRANGE = 0x0400 + 110;  // sets the range of a progress bar
constexpr UINT WM_JOB_RESETPOS = 0x0400 + 111;  // puts a progress bar back to 0; lParam 0
constexpr UINT WM_JOB_SETPOS = 0x0400 + 112;    // sets the position of a progress bar
constexpr UINT WM_JOB_SETFIELD = 0x0400 + 113;  // sets one text field
constexpr UINT WM_JOB_FINISHED = 0x0400 + 115;  // the job has ended; wParam and lParam 0

// Field codes and what lParam carries with them.
enum : WPARAM {
  JOB_FIELD_MEDIA_LENGTH = 1001,   // SETFIELD: const double* seconds
  JOB_FIELD_CLIPS = 1002,          // SETRANGE: clip count; SETPOS: clips finished
  JOB_FIELD_CLIP_PROGRESS = 1003,  // SETRANGE: const LONGLONG* clip length; SETPOS: const LONGLONG* position
  JOB_FIELD_CLIP_NUMBER = 1005,    // SETFIELD: 1-based clip number
  JOB_FIELD_OUTPUT_PATH = 1006,    // SETFIELD: const char* full output path
  JOB_FIELD_CLIP_LENGTH = 1007,    // SETFIELD: const double* seconds
  JOB_FIELD_POSITION = 1008,       // SETFIELD: const double* seconds
  JOB_FIELD_WRITTEN = 1009,        // SETFIELD: bytes written, low 32 bits, unsigned
  JOB_FIELD_CLIP_START = 1012,     // SETFIELD: const double* seconds
  JOB_FIELD_CLIP_STOP = 1013,      // SETFIELD: const double* seconds
  JOB_FIELD_IMAGES = 1014,         // SETRANGE: image count; SETPOS: images finished; RESETPOS: 0
  JOB_FIELD_CURRENT_FILE = 1016,   // SETFIELD: const char* path (accepted, never sent)
  JOB_FIELD_WRITTEN_VIDEO = 1017,  // SETFIELD: bytes through the video input, low 32 bits
  JOB_FIELD_WRITTEN_AUDIO = 1018,  // SETFIELD: bytes through the audio input, low 32 bits
  JOB_FIELD_STATUS = 1020,         // SETFIELD: const char* status text
};

// 100-ns units to seconds, as every sender computes them.
inline double ReferenceTimeToSeconds(LONGLONG t) { return static_cast<double>(t) * 1e-7; }
