// One conversion (AVI, MP3, WAV, MPEG-1) or image extraction from a source
// file: the graph is built once and run once per clip.
#pragma once

#include "graph_builder_base.h"
#include "image_saver.h"
#include "range_splitter.h"

#include <string>

class CConversionJob : public CRangeSplitter, public CGraphBuilderBase, public CImageSaver {
public:
  CConversionJob(HWND progress, tag_JobRequest* job);
  ~CConversionJob() override;

  tag_JobRequest* GetSettings() override { return m_pRecord; }
  void SetDuration(REFERENCE_TIME duration) override { m_llMediaDuration = duration; }
  BOOL NeedResize(BITMAPINFOHEADER*) override { return FALSE; }

  // The clip loop; a failure is kept in m_hrResult and m_strMessage.
  void RunConversion();
  void RunClip(LONGLONG start, LONGLONG stop, int clipIndex, int rangeIndex, std::string* outputPath);
  std::string MakeOutputName(int clipIndex, int rangeIndex);
  std::string GetOutputExtension();

  // One image per clip, from the source.
  void RunImageExtraction();
  void ReadMediaLength();
  HRESULT ExtractClipImage(int clipIndex, int rangeIndex, LONGLONG start);

  HRESULT m_hrResult = S_OK;
  std::string m_strMessage;
  HWND m_hProgress = nullptr;
  tag_JobRequest* m_pRecord = nullptr;

private:
  void SetWriterFile(IBaseFilter* writer, const std::string& path);
};
