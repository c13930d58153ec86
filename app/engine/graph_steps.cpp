/*
 * Builds a filter chain step by step on the graph held by the shared builder. Each step turns a
 * failed HRESULT into ThrowErrorText with the caller's text, so the pin returned by one call can
 * go straight in as the upstream of the next.
 */
#include "graph_steps.h"

#include <win32/text.h>

CComPtr<IBaseFilter> CGraphSteps::Create(REFCLSID clsid, const std::string& failure) {
  CComPtr<IBaseFilter> filter;
  const HRESULT hr = filter.CoCreateInstance(clsid);
  if (FAILED(hr) || !filter) ThrowErrorText(FAILED(hr) ? hr : E_FAIL, failure);
  return filter;
}

void CGraphSteps::Add(IBaseFilter* filter, const std::string& name, const std::string& failure) {
  IGraphBuilder* graph = m_builder.m_pGraph;
  const HRESULT hr = graph ? graph->AddFilter(filter, Utf8ToWide(name).c_str()) : E_POINTER;
  if (FAILED(hr)) ThrowErrorText(hr, failure);
}

void CGraphSteps::Connect(IPin* upstream, IPin* input, const std::string& failure) {
  IGraphBuilder* graph = m_builder.m_pGraph;
  const HRESULT hr = graph && upstream && input ? graph->Connect(upstream, input) : E_FAIL;
  if (FAILED(hr)) ThrowErrorText(hr, failure);
}

IPin* CGraphSteps::ConnectInput(IPin* upstream, IBaseFilter* filter, const std::string& failure) {
  // Should FindPin give null, Connect turns it into E_FAIL. The output pin is looked up after
  // connecting, because some filters create their outputs only then.
  Connect(upstream, m_builder.FindPin(filter, 0, PINDIR_INPUT), failure);
  return m_builder.FindPin(filter, 0, PINDIR_OUTPUT);
}

IPin* CGraphSteps::Chain(IPin* upstream, REFCLSID clsid, const std::string& name, const StepTexts& texts) {
  CComPtr<IBaseFilter> filter = Create(clsid, texts.create);
  Add(filter, name, texts.add);
  return ConnectInput(upstream, filter, texts.connect);
}
