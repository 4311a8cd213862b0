#pragma once
// multipart/form-data bodies (the media upload).

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

namespace lvs {

// One part of a body read from a device: its headers and where its data lies in the device.
struct FormPartRange {
    QString name;
    QString fileName;
    QByteArray contentType;
    qint64 offset = 0;
    qint64 size = 0;
};

struct FormPart {
    QString name;
    QString fileName;     // as sent by the client; never used as a path
    QByteArray contentType;
    QByteArray data;
};

// The boundary of a "multipart/form-data; boundary=..." content type, or empty.
QByteArray multipartBoundary(const QByteArray& contentType);
// Splits body into its parts; false when the body is not well formed.
bool parseMultipart(const QByteArray& body, const QByteArray& boundary, QList<FormPart>* parts);
// The same for a body on a device (a body stored on disk), read from its current position in chunks
// of chunkBytes: memory stays near one chunk however large the parts are. Offsets are absolute
// positions in the device.
bool scanMultipart(QIODevice* in, const QByteArray& boundary, QList<FormPartRange>* parts, qint64 chunkBytes = 64 * 1024);

// A file name safe to show and store as a label: the last path component, without control
// characters, never "." or "..", at most 200 characters; "file" when nothing is left.
QString cleanFileName(const QString& name);

} // namespace lvs
