// The image chain (Cadencer, Resize, colour converter, Stillpress, File
// Writer), the image-extraction graph built around it, and the preview and
// grab graphs that end the video chain in a renderer.
#include "graph_builder_base.h"
#include "graph_steps.h"
#include "option_records.h"

#include <filters/interfaces.h>

HRESULT CGraphBuilderBase::BuildImageChain(IPin* upstream, int, DWORD sourceFrameDuration) {
  if (!upstream) return 0;
  const tag_JobRequest* job = GetSettings();
  CGraphSteps steps(*this);

  CComPtr<IBaseFilter> cadencer = steps.Create(CLSID_CadencerFilter, "Could not create Cadencer converter!");
  CComPtr<ICadencerConfig> cadence;
  // A target of 0 is passed on as it is here, whereas the video chain replaces it with the source
  // duration.
  if (SUCCEEDED(cadencer.QueryInterface(&cadence)))
    cadence->SetFrameDurations(job ? DWORD(job->nTargetFrameDuration) : 0, sourceFrameDuration);
  steps.Add(cadencer, "Image Cadencer", "Cannot add Cadencer to Graph");
  IPin* current = steps.ConnectInput(upstream, cadencer, "Cannot connect to Cadencer!");

  // The helper returns the new filter's output pin, so GetPinFilter leads back to the filter to
  // configure it. Settings are thus applied after the connection, not before it as in the video
  // chain.
  current = AddAndConnectFilter(current, CLSID_ResizerFilter, "Resize", FALSE);
  const tag_ImageSettings* image = job ? job->pImage : nullptr;
  if (CComPtr<IResizerConfig> config = QueryConfig<IResizerConfig>(GetPinFilter(current)); config && image) {
    // Resized without cropping, or cropped at its own size; never both.
    if (image->bResize) {
      config->SetSize(image->nWidth, image->nHeight);
      config->SetMode(RESIZE_MODE_STRETCH);
    } else if (image->bCrop) {
      config->SetCrop(image->nCropLeft, image->nCropRight, image->nCropTop, image->nCropBottom);
    }
  }
  current = AddAndConnectFilter(current, CLSID_Colour, "Image Colour", FALSE);
  current = AddAndConnectFilter(current, CLSID_StillpressFilter, "Stillpress", FALSE);
  if (CComPtr<IStillpressConfig> config = QueryConfig<IStillpressConfig>(GetPinFilter(current)))
    config->SetFormat(GetImageFormatCode(), GetImageQuality());
  IBaseFilter* writer = CreateConnectedFilter(current, CLSID_FileWriter, "Image FileWriter");
  m_pImageFileWriter = writer;
  CComPtr<IFileSinkFilter2> sink;
  HRESULT hr = m_pImageFileWriter.QueryInterface(&sink);
  // Callers see a failure of either the interface query or SetMode and turn it into an error.
  if (SUCCEEDED(hr)) hr = sink->SetMode(AM_FILE_OVERWRITE);
  return hr;
}

HRESULT CGraphBuilderBase::BuildImageChainFromTee(IBaseFilter* tee, int index, DWORD sourceFrameDuration) {
  // A tee without an output at this index gives a null pin, for which BuildImageChain builds
  // nothing and reports success.
  return BuildImageChain(FindPin(tee, index, PINDIR_OUTPUT), index, sourceFrameDuration);
}

HRESULT CGraphBuilderBase::BuildImageExtractionGraph() {
  CreateGraph("Count not create Graph!");
  IBaseFilter* splitter = AddSourceFile(0);
  IPin* source = FindPinByMajorType(splitter, MEDIATYPE_Video);
  // The graph already holds the file source and splitter at this point, but no image writer.
  if (!source) return 0;
  m_pVideoSourcePin = source;
  const DWORD sourceDuration = GetSourceFrameDuration(source);
  IPin* decoded = FindDecoder(source);
  const HRESULT hr = BuildImageChain(decoded, 0, sourceDuration);
  if (FAILED(hr)) ThrowErrorText(hr, "Cannot create Stillpress.");
  return hr;
}

HRESULT CGraphBuilderBase::BuildPreviewGraph(int) {
  CreateGraph(LoadEngineString(25));
  // Calls the body directly, so a preview shows video even when the job excludes it from the
  // output.
  IPin* video = BuildVideoChainBody();
  AddAndConnectFilter(video, CLSID_VideoRenderer, "VideoRenderer", FALSE);
  return 0;
}

BOOL CGraphBuilderBase::BuildGrabGraph(IBaseFilter** sampleGrabber) {
  CreateGraph(LoadEngineString(25));
  IPin* video = BuildVideoChainBody();
  IBaseFilter* grabber = CreateConnectedFilter(video, CLSID_SampleGrabber, "Sample Grabber");
  // The caller gets a borrowed pointer and must add a reference to use it beyond this graph's
  // life.
  if (sampleGrabber) *sampleGrabber = grabber;
  // The Null Renderer discards each sample, giving the stream an end without opening a window.
  AddAndConnectFilter(FindPin(grabber, 0, PINDIR_OUTPUT), CLSID_NullRenderer, "Null rendering", FALSE);
  return TRUE;
}
