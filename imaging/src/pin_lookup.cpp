/*
 * Finds a filter's pin by direction and zero-based index, or returns null; the caller must Release
 * the pin it gets.
 */
#include <imaging/pin_lookup.h>

IPin* GetPinByDirection(IBaseFilter* filter, int index, PIN_DIRECTION direction) {
  if (!filter || index < 0) return nullptr;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  IPin* found = nullptr;
  IPin* pin = nullptr;
  ULONG fetched = 0;
  int seen = 0;
  while (!found && pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
    PIN_DIRECTION d;
    // The && chain advances seen only for pins of the wanted direction.
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction && seen++ == index)
      found = pin;  // keeps the enumerator's reference
    else
      pin->Release();
    pin = nullptr;
  }
  pins->Release();
  return found;
}
