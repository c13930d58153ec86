// The outside module's header and ours carry the same outside identifiers; a
// unit may include both, in either order (guids_outside_second.cpp has the other).
#include <outside/outside.h>
#include <filters/guids.h>
#include <filters/interfaces.h>

const GUID* OutsideFirstWavParser() { return &CLSID_WavParser; }
