// Create, add, connect: the three steps every filter of a chain takes, each
// failing with a text of its own (the chains name their own messages).
#pragma once

#include "engine_strings.h"
#include "graph_builder_base.h"

#include <string>

// The object's interface I, or null.
template <class I>
CComPtr<I> QueryConfig(IUnknown* object) {
  CComPtr<I> config;
  if (object) object->QueryInterface(SelvaneIidOf<I>::get(), reinterpret_cast<void**>(&config));
  return config;
}

struct StepTexts {
  std::string create, add, connect;
};

class CGraphSteps {
public:
  explicit CGraphSteps(CGraphBuilderBase& builder) : m_builder(builder) {}

  // A new filter of the class, not yet in the graph.
  CComPtr<IBaseFilter> Create(REFCLSID clsid, const std::string& failure);
  void Add(IBaseFilter* filter, const std::string& name, const std::string& failure);
  // Upstream to the given input pin (null fails too).
  void Connect(IPin* upstream, IPin* input, const std::string& failure);
  // Upstream to the filter's first input; returns the filter's first output.
  IPin* ConnectInput(IPin* upstream, IBaseFilter* filter, const std::string& failure);
  // All three in turn; returns the new filter's first output.
  IPin* Chain(IPin* upstream, REFCLSID clsid, const std::string& name, const StepTexts& texts);

private:
  CGraphBuilderBase& m_builder;
};
