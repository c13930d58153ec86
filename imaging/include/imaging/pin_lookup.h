// The n-th pin of a filter in one direction.
#pragma once

#include <dshow/dshow.h>

// The index-th pin (from 0) of the direction, with a reference the caller
// releases; null when there is no such pin.
IPin* GetPinByDirection(IBaseFilter* filter, int index, PIN_DIRECTION direction);
