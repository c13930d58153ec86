/*
 * Checks GetPinByDirection on a filter whose inputs and outputs alternate, so that an index
 * counted over all pins differs from one counted within a direction. Each case compares the
 * returned pin with the expected one and follows the filter's reference count before, during and
 * after holding it.
 */
#include <imaging/pin_lookup.h>

#include <dshow/streams.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

class TestInPin : public CBaseInputPin {
 public:
  TestInPin(CBaseFilter* f, CCritSec* lock, HRESULT* hr, LPCWSTR name) : CBaseInputPin("in", f, lock, hr, name) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
};

class TestOutPin : public CBaseOutputPin {
 public:
  TestOutPin(CBaseFilter* f, CCritSec* lock, HRESULT* hr, LPCWSTR name) : CBaseOutputPin("out", f, lock, hr, name) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
};

// Pins in the order input, output, input, output, input.
class TestFilter : public CBaseFilter {
 public:
  TestFilter() : CBaseFilter("pins", nullptr, &m_lock, GUID_NULL) {
    HRESULT hr = S_OK;
    m_pins[0] = std::make_unique<TestInPin>(this, &m_lock, &hr, u"In0");
    m_pins[1] = std::make_unique<TestOutPin>(this, &m_lock, &hr, u"Out0");
    m_pins[2] = std::make_unique<TestInPin>(this, &m_lock, &hr, u"In1");
    m_pins[3] = std::make_unique<TestOutPin>(this, &m_lock, &hr, u"Out1");
    m_pins[4] = std::make_unique<TestInPin>(this, &m_lock, &hr, u"In2");
  }
  int GetPinCount() override { return 5; }
  // The null past the last pin marks the end for code that walks the pins.
  CBasePin* GetPin(int n) override { return n >= 0 && n < 5 ? m_pins[n].get() : nullptr; }
  CBasePin* Pin(int n) { return m_pins[n].get(); }

 private:
  CCritSec m_lock;
  std::unique_ptr<CBasePin> m_pins[5];
};

// Reads the count without changing it, as Release returns the value left. The caller must hold a
// reference, or this Release would destroy the object.
ULONG Count(IUnknown* u) {
  u->AddRef();
  return u->Release();
}

}  // namespace

TEST(GetPinByDirection, ReturnsTheNthPinWithOneReference) {
  TestFilter* filter = new TestFilter;
  IBaseFilter* f = filter;
  f->AddRef();
  const ULONG base = Count(f);

  struct Case {
    int index;
    PIN_DIRECTION direction;
    int pin;  // -1: none
  };
  // Input 1 is pin 2, because the output at position 1 is not counted.
  const Case cases[] = {{0, PINDIR_INPUT, 0}, {1, PINDIR_INPUT, 2}, {2, PINDIR_INPUT, 4}, {3, PINDIR_INPUT, -1},
                        {0, PINDIR_OUTPUT, 1}, {1, PINDIR_OUTPUT, 3}, {2, PINDIR_OUTPUT, -1}, {-1, PINDIR_INPUT, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + (c.direction == PINDIR_INPUT ? " in" : " out"));
    IPin* pin = GetPinByDirection(f, c.index, c.direction);
    if (c.pin < 0) {
      EXPECT_EQ(pin, nullptr);
      // A lookup that finds nothing must also give back references it took while searching.
      EXPECT_EQ(Count(f), base);
      continue;
    }
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin, static_cast<IPin*>(filter->Pin(c.pin)));
    EXPECT_EQ(Count(f), base + 1);  // pins count on their filter
    pin->Release();
    EXPECT_EQ(Count(f), base);
  }
  EXPECT_EQ(GetPinByDirection(nullptr, 0, PINDIR_INPUT), nullptr);
  // Zero proves that no reference leaked and destroys the filter with its pins.
  EXPECT_EQ(f->Release(), 0u);
}
