// Runs a prepared job in its progress dialog, modally and without a parent:
// the Status dialog for AVI, MP3, WAV and MPEG-1, the image-creating progress
// dialog for the image kinds. Returns TRUE when the job succeeded.
#pragma once

#include "job_records.h"

class CMediaEngine;

BOOL RunStatusDialogJob(const tag_JobRequest& job, CMediaEngine& engine);
BOOL RunImageProgressDialogJob(const tag_JobRequest& job, CMediaEngine& engine);
