#pragma once

#include <QString>

namespace jy {

// Routes FluidSynth's log (and ALSA's error printing) away from standard
// error. Errors and warnings are kept; only the last one is remembered.
// Safe to call more than once.
void installQuietAudioLog();

// The last error or warning FluidSynth reported, empty if none.
QString lastAudioLogError();

} // namespace jy
