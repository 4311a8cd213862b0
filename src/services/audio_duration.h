#pragma once
// Duration of an audio file, read by FFmpeg's demuxer (no decoding, no audio device).

#include <QString>
#include <optional>

namespace lv {

// The duration in whole milliseconds (rounded to the nearest), or none when the file cannot be
// opened as media or its container reports no duration.
std::optional<qint64> readAudioDurationMs(const QString& path);
// The same with the container given (an FFmpeg demuxer name such as "mp4"): a file that is not
// one gives none, where guessing might take a few stray bytes for some other format.
std::optional<qint64> readAudioDurationMs(const QString& path, const char* container);

} // namespace lv
