// Until the progress dialogs exist, a prepared job is reported on standard
// output instead of being run.
#include "job_dialogs.h"

#include <cstdio>
#include <string>

namespace {

// Unlisted kinds give a question mark, so a report can still be printed.
const char* KindName(int kind) {
  switch (kind) {
    case OUTPUT_AVI: return "AVI";
    case OUTPUT_MP3: return "MP3";
    case OUTPUT_WAV: return "WAV";
    case OUTPUT_BMP: return "BMP";
    case OUTPUT_GIF: return "GIF";
    case OUTPUT_JPEG: return "JPEG";
    case OUTPUT_TIFF: return "TIFF";
    case OUTPUT_PNG: return "PNG";
    case OUTPUT_MPEG1: return "MPEG-1";
    default: return "?";
  }
}

// Seconds are the fallback for unlisted values, as in the splitter's own unit switch.
const char* UnitName(int unit) {
  switch (unit) {
    case LENGTH_UNIT_MILLISECONDS: return "milliseconds";
    case LENGTH_UNIT_FRAMES: return "frames";
    default: return "seconds";
  }
}

// Builds the whole report in one string and writes it once at the end. The record is only read.
void Report(const char* dialog, const tag_JobRequest& job) {
  std::string text;
  auto line = [&text](const char* name, const std::string& value) {
    text += "  ";
    text += name;
    text += ": ";
    text += value;
    text += '\n';
  };
  // Makes a std::string so that the results can be joined with + below.
  auto flag = [](BOOL b) { return std::string(b ? "yes" : "no"); };
  text += "Would run ";
  text += dialog;
  text += " job (";
  // The heading names the image format when nImageSource is 1 and the output kind otherwise, as in
  // "Would run conversion job (AVI)". Both branches give a const char pointer, so the conditional
  // has one type.
  text += job.nImageSource == 1 ? job.strImageFormat.c_str() : KindName(job.nOutputKind);
  text += ")\n";
  // The same test picks the layout: folder, filter and image format for images taken from a media
  // folder, or source, ranges and streams for the rest.
  if (job.nImageSource == 1) {
    line("media folder", job.strMediaFolder);
    line("file filter", job.bUseFileFilter ? job.strFileFilter : std::string("(none)"));
    line("image format", job.strImageFormat);
    line("destination", job.strImageDestination);
  } else {
    line("source", job.strSource);
    line("destination", job.strDestination);
    line("split every range", flag(job.bSplitEveryRange) + ", length " + std::to_string(job.nSplitLength) + " " +
                                  UnitName(job.nLengthUnit) + ", drop short last clip " + flag(job.bDropShortLastClip));
    // Only the size of the ranges text is shown, since it may run over many lines; an empty text
    // means the whole source.
    line("ranges", job.strRanges.empty() ? std::string("whole source")
                                         : std::to_string(job.strRanges.size()) + " bytes of ranges text");
    line("audio", flag(job.bIncludeAudio) + " (" + job.strAudioCodec + ")");
    line("video", flag(job.bIncludeVideo) + " (" + job.strVideoCodec + ")" + (job.bResize ? ", resized" : ""));
    // The comparison relies on the image kinds lying together between OUTPUT_BMP and OUTPUT_PNG.
    // For those the images are the output itself; for other kinds they are optional thumbnails, so
    // the yes or no is shown first.
    line("images", job.nOutputKind >= OUTPUT_BMP && job.nOutputKind <= OUTPUT_PNG
                       ? job.strImageFormat
                       : flag(job.bThumbnail) + " (" + job.strImageFormat + ")");
  }
  std::fputs(text.c_str(), stdout);
  // Flushed at once so that the report appears even when standard output is a pipe or a file.
  std::fflush(stdout);
}

}  // namespace

// Returns TRUE after printing, without converting anything; the engine isn't used.
BOOL RunStatusDialogJob(const tag_JobRequest& job, CMediaEngine&) {
  Report("conversion", job);
  return TRUE;
}

// The image counterpart, with the same result.
BOOL RunImageProgressDialogJob(const tag_JobRequest& job, CMediaEngine&) {
  Report("image", job);
  return TRUE;
}
