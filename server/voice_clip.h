#pragma once
// Voice clips as the desktop recorder writes them: AAC-LC in an M4A (iPod) container, encoded with
// FFmpeg from a synthetic speech-like signal, so that the demo's voice messages play and show their
// real duration.

#include <QByteArray>

namespace lvs {

// Mono AAC-LC at sampleRate of durationMs milliseconds; an empty array when encoding fails.
// The signal is a voiced tone near pitchHz with syllable-like swells and short pauses.
QByteArray makeM4aVoice(int durationMs, double pitchHz = 180.0, int sampleRate = 44100);

} // namespace lvs
