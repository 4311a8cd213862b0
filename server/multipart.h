#pragma once
// multipart/form-data bodies (the media upload).

#include <QByteArray>
#include <QList>
#include <QString>

namespace lvs {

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

// A file name safe to show and store as a label: the last path component, without control
// characters, never "." or "..", at most 200 characters; "file" when nothing is left.
QString cleanFileName(const QString& name);

} // namespace lvs
