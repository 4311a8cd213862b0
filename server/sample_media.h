#pragma once
// Files the simulated agents send and the demo uses, generated in code so that the service needs
// no asset files: PNG images, a WAV voice clip, a small PDF and a ZIP update package.

#include <QByteArray>
#include <QString>

namespace lvs {

quint32 crc32(const QByteArray& data);

// A width x height RGB image: a diagonal gradient from rgbA to rgbB with a light circle in it.
QByteArray makePng(int width, int height, quint32 rgbA, quint32 rgbB);
// Mono 16-bit PCM at 16 kHz: a soft tone of durationMs milliseconds.
QByteArray makeWav(int durationMs, double frequencyHz = 440.0);
// A one-page PDF showing the given ASCII line.
QByteArray makePdf(const QString& line);
// A ZIP archive holding one stored file.
QByteArray makeZip(const QString& fileName, const QByteArray& content);

} // namespace lvs
