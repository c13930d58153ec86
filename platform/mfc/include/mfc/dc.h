// Device contexts: see mfc/gdi.h.
#pragma once

#include <mfc/gdi.h>
