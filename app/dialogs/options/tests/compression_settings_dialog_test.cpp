// The Compression Settings dialog on a filter whose output pin offers
// IAMVideoCompression with chosen capabilities, and on a real compressor.
#include "compression_settings_dialog.h"
#include "media_engine.h"
#include "options_resource.h"

#include "option_test_support.h"

#include <dshow/streams.h>

#include <cstdio>

using namespace option_tests;

namespace {

// What the dialog sent to the pin.
struct Sent {
  // Names of the setters in the order they were called; a setter that was not called is missing
  // here. The -1 defaults below are values that no test sends.
  std::vector<std::string> calls;
  LONG keyFrames = -1, pFrames = -1;
  double quality = -1;
  ULONGLONG window = 0;
};

// Exists only to occupy the first pin position; it refuses every media type, so it can never be
// connected.
class CFakeInputPin : public CBaseInputPin {
public:
  CFakeInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr)
      : CBaseInputPin("Fake input", filter, lock, hr, u"Input") {}
  HRESULT CheckMediaType(const CMediaType*) override { return E_FAIL; }
};

// An output pin that answers the dialog's getters from plain fields and records what its setters
// receive. Tests set the fields before the dialog opens and read sent afterwards.
class CFakeCompressionPin : public CBaseOutputPin, public IAMVideoCompression {
public:
  CFakeCompressionPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr)
      : CBaseOutputPin("Fake output", filter, lock, hr, u"Output") {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // Clearing offer makes the query fall through to the base pin, so the filter looks like one
    // without compression settings.
    if (riid == IID_IAMVideoCompression && offer) return GetInterface(static_cast<IAMVideoCompression*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT CheckMediaType(const CMediaType*) override { return E_FAIL; }
  HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return E_FAIL; }

  // The assignment inside the argument stores the value, and Note then records the call; the other
  // setters work the same way.
  STDMETHODIMP put_KeyFrameRate(LONG v) override { return Note("key", sent.keyFrames = v); }
  STDMETHODIMP get_KeyFrameRate(LONG* v) override { return *v = keyFrames, S_OK; }
  STDMETHODIMP put_PFramesPerKeyFrame(LONG v) override { return Note("pframes", sent.pFrames = v); }
  STDMETHODIMP get_PFramesPerKeyFrame(LONG* v) override { return *v = pFrames, S_OK; }
  STDMETHODIMP put_Quality(double v) override { return Note("quality", sent.quality = v); }
  STDMETHODIMP get_Quality(double* v) override { return *v = quality, S_OK; }
  // The full 64-bit value is kept in sent.window; the cast to double only fits Note's parameter,
  // which is ignored.
  STDMETHODIMP put_WindowSize(ULONGLONG v) override { return Note("window", double(sent.window = v)); }
  STDMETHODIMP get_WindowSize(ULONGLONG* v) override { return *v = window, S_OK; }
  // Only the capability flags are filled in, and each caller may pass null for what it does not
  // want.
  STDMETHODIMP GetInfo(LPWSTR, int*, LPWSTR, int*, LONG*, LONG*, double*, LONG* caps) override {
    if (caps) *caps = capabilities;
    return S_OK;
  }
  STDMETHODIMP OverrideKeyFrame(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP OverrideFrameSize(LONG, LONG) override { return E_NOTIMPL; }

  bool offer = true;
  LONG capabilities = 0;
  LONG keyFrames = 0, pFrames = 0;
  double quality = 0;
  ULONGLONG window = 0;
  Sent sent;

private:
  HRESULT Note(const char* what, double) {
    sent.calls.emplace_back(what);
    return S_OK;
  }
};

// An input pin first, so the dialog has to look for the output.
class CFakeCompressor : public CBaseFilter {
public:
  CFakeCompressor() : CBaseFilter("Fake compressor", nullptr, &m_lock, GUID_NULL) {
    HRESULT hr = S_OK;
    m_input = new CFakeInputPin(this, &m_lock, &hr);
    m_output = new CFakeCompressionPin(this, &m_lock, &hr);
  }
  // The filter owns both pins, so references to them must be gone before it is destroyed.
  ~CFakeCompressor() override {
    delete m_output;
    delete m_input;
  }
  int GetPinCount() override { return 2; }
  // The cast gives both branches the common type CBasePin*; any position other than 0 and 1 yields
  // null, which ends an enumeration.
  CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(m_input) : n == 1 ? m_output : nullptr; }
  CFakeCompressionPin& Out() { return *m_output; }

private:
  CCritSec m_lock;
  CFakeInputPin* m_input = nullptr;
  CFakeCompressionPin* m_output = nullptr;
};

// The slider runs in ten-thousandths, so quality 0.75 is position 7500.
int SliderPos(HWND w) { return int(::SendMessage(Item(w, IDC_QUALITY_SLIDER), TBM_GETPOS, 0, 0)); }

class CompressionSettingsDialogTest : public OptionDialogTest {
protected:
  void SetUp() override {
    OptionDialogTest::SetUp();
    CoInitialize(nullptr);
    filter = new CFakeCompressor;
    // A new filter starts with no references, so this one keeps it alive while the dialog takes
    // and releases its own. The matching release in TearDown deletes it.
    filter->NonDelegatingAddRef();
  }
  void TearDown() override {
    // The filter has to go before COM is shut down.
    filter->NonDelegatingRelease();
    CoUninitialize();
    OptionDialogTest::TearDown();
  }
  CFakeCompressor* filter = nullptr;
};

}  // namespace

TEST_F(CompressionSettingsDialogTest, ShowsEveryCapabilityAndSendsTheEditedValuesOnOk) {
  CFakeCompressionPin& pin = filter->Out();
  pin.capabilities = CompressionCaps_CanKeyFrame | CompressionCaps_CanBFrame | CompressionCaps_CanQuality |
                     CompressionCaps_CanWindow;
  pin.keyFrames = 15;
  pin.pFrames = 3;
  pin.quality = 0.75;
  pin.window = 0x100000007ULL;  // only the low 32 bits are shown and sent
  CCompressionSettingsDialog dialog;
  dialog.m_pFilter = filter;
  const INT_PTR result = Run(dialog, [](HWND w) {
    EXPECT_EQ(Text(w), "Compression Settings");
    EXPECT_EQ(Text(w, IDC_KEYFRAME), "15");
    EXPECT_EQ(Text(w, IDC_PFRAMES), "3");
    EXPECT_EQ(Text(w, IDC_WINDOW_SIZE), "7");
    EXPECT_EQ(SliderPos(w), 7500);
    EXPECT_EQ(Text(w, IDC_QUALITY_TEXT), "0.7500");
    // With all four capabilities set, each control must be usable.
    for (int id : {IDC_KEYFRAME, IDC_PFRAMES, IDC_WINDOW_SIZE, IDC_QUALITY_SLIDER}) EXPECT_TRUE(Enabled(w, id));
    Type(w, IDC_KEYFRAME, "30");
    // The largest unsigned 32-bit value; it would not survive being read as a signed number.
    Type(w, IDC_WINDOW_SIZE, "4294967295");
    seams::PickItem(Item(w, IDC_QUALITY_SLIDER), 10000);
    EXPECT_EQ(Text(w, IDC_QUALITY_TEXT), "1.0000");
    SaveImage(w, "compression_settings_dialog");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  // The frame count between key frames was not edited but is sent all the same, since each
  // supported value is written on OK in this fixed order.
  EXPECT_EQ(pin.sent.calls, (std::vector<std::string>{"key", "pframes", "quality", "window"}));
  EXPECT_EQ(pin.sent.keyFrames, 30);
  EXPECT_EQ(pin.sent.pFrames, 3);
  EXPECT_DOUBLE_EQ(pin.sent.quality, 1.0);
  EXPECT_EQ(pin.sent.window, 4294967295ULL);
}

TEST_F(CompressionSettingsDialogTest, OnlyQualityLeavesTheEditsDisabledAndSendsOnlyQuality) {
  CFakeCompressionPin& pin = filter->Out();
  pin.capabilities = CompressionCaps_CanQuality;
  // A value the pin holds but does not declare as supported; the edit must show 0 and not 99.
  pin.keyFrames = 99;
  pin.quality = 0.5;
  CCompressionSettingsDialog dialog;
  dialog.m_pFilter = filter;
  const INT_PTR result = Run(dialog, [](HWND w) {
    for (int id : {IDC_KEYFRAME, IDC_PFRAMES, IDC_WINDOW_SIZE}) EXPECT_FALSE(Enabled(w, id)) << id;
    EXPECT_TRUE(Enabled(w, IDC_QUALITY_SLIDER));
    EXPECT_EQ(Text(w, IDC_KEYFRAME), "0");
    EXPECT_EQ(SliderPos(w), 5000);
    seams::PickItem(Item(w, IDC_QUALITY_SLIDER), 2500);
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  // No setter may be called for a capability the pin lacks, even though OK was pressed.
  EXPECT_EQ(pin.sent.calls, (std::vector<std::string>{"quality"}));
  EXPECT_DOUBLE_EQ(pin.sent.quality, 0.25);
}

TEST_F(CompressionSettingsDialogTest, ABadFieldOrCancelSendsNothing) {
  CFakeCompressionPin& pin = filter->Out();
  // Quality is valid and supported here, so an empty call list shows that the bad field stops the
  // sending as a whole and not just its own value.
  pin.capabilities = CompressionCaps_CanKeyFrame | CompressionCaps_CanQuality;
  pin.keyFrames = 15;
  CCompressionSettingsDialog dialog;
  dialog.m_pFilter = filter;
  const INT_PTR result = Run(dialog, [](HWND w) {
    Type(w, IDC_KEYFRAME, "ten");
    Ok(w);
    const auto calls = seams::TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Please enter an integer.");
    // The focus returns to the faulty field and the dialog stays open, which is why Cancel is
    // still needed to end it.
    EXPECT_EQ(::GetFocus(), Item(w, IDC_KEYFRAME));
    Cancel(w);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(pin.sent.calls.empty());
}

TEST_F(CompressionSettingsDialogTest, AFilterWithoutTheInterfaceOpensWithZerosAndChangesNothing) {
  filter->Out().offer = false;
  // The flag is set but cannot be reached without the interface, so it must have no effect on what
  // is shown or sent.
  filter->Out().capabilities = CompressionCaps_CanKeyFrame;
  CCompressionSettingsDialog dialog;
  dialog.m_pFilter = filter;
  const INT_PTR result = Run(dialog, [](HWND w) {
    // Controls are disabled only on the word of a pin's capabilities; without the interface they
    // all stay enabled.
    for (int id : {IDC_KEYFRAME, IDC_PFRAMES, IDC_WINDOW_SIZE, IDC_QUALITY_SLIDER}) EXPECT_TRUE(Enabled(w, id));
    EXPECT_EQ(Text(w, IDC_KEYFRAME), "0");
    EXPECT_EQ(Text(w, IDC_WINDOW_SIZE), "0");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(filter->Out().sent.calls.empty());
}

TEST_F(CompressionSettingsDialogTest, ARealCompressorTakesTheQualityItIsSent) {
  // Owns the filters that real points to, so it has to outlive the dialog and the checks below.
  CMediaEngine engine;
  engine.LoadVideoCompressors();
  IBaseFilter* real = nullptr;
  LONG caps = 0;
  for (const auto& e : engine.m_videoCompressors) {
    if (!e->pFilter) continue;
    CComPtr<IPin> pin;
    // Attach takes over the reference FindOutputPin returns, so the pin is released once, at the
    // end of each pass.
    pin.Attach(CCompressionSettingsDialog::FindOutputPin(e->pFilter));
    CComPtr<IAMVideoCompression> compression;
    // A filter without an output pin, or whose pin lacks the interface, is passed over.
    if (pin && SUCCEEDED(pin.QueryInterface(&compression))) {
      compression->GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &caps);
      if (caps & CompressionCaps_CanQuality) {
        real = e->pFilter;
        break;
      }
    }
  }
  // What is installed depends on the machine, so finding no suitable compressor skips the test and
  // does not fail it.
  if (!real) GTEST_SKIP() << "no installed compressor takes a quality";
  CCompressionSettingsDialog dialog;
  dialog.m_pFilter = real;
  EXPECT_EQ(Run(dialog, [](HWND w) {
              seams::PickItem(Item(w, IDC_QUALITY_SLIDER), 3300);
              Ok(w);
            }),
            IDOK);
  // The pin is looked up again, so the value comes from the compressor itself and not from
  // anything the dialog kept.
  CComPtr<IPin> pin;
  pin.Attach(CCompressionSettingsDialog::FindOutputPin(real));
  CComPtr<IAMVideoCompression> compression;
  ASSERT_TRUE(SUCCEEDED(pin.QueryInterface(&compression)));
  // Lies outside the quality range, so a getter that writes nothing makes the check fail.
  double quality = -1;
  compression->get_Quality(&quality);
  // Position 3300 of 10000 is 0.33; the small tolerance allows for floating-point rounding.
  EXPECT_NEAR(quality, 0.33, 1e-9);
}
