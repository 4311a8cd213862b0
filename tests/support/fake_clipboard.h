#pragma once
// A clipboard in memory for tests: what was written is read back; the fields can be set directly to
// simulate what another application placed there.

#include "platform/clipboard.h"

namespace lvtest {

class FakeClipboard final : public lv::Clipboard {
public:
    QString text;
    QByteArray imagePng;
    // The last file item written (writeFile).
    QString fileUri;
    QString filePath;
    int fileWrites = 0;
    // When set, writeFile fails with this error.
    QString failWith;

    QString readText() const override { return text; }
    void writeText(const QString& value) override
    {
        text = value;
        imagePng.clear();
        fileUri.clear();
        filePath.clear();
    }
    bool hasImage() const override { return !imagePng.isEmpty(); }
    QByteArray readImagePng() const override { return imagePng; }
    bool writeFile(const QString& localPath, const QString& fileName, const QByteArray& pngData,
                   QString* error) override
    {
        if (!failWith.isEmpty()) {
            if (error)
                *error = failWith;
            return false;
        }
        ++fileWrites;
        filePath = localPath;
        fileUri = QStringLiteral("file://") + localPath;
        text = fileName;
        imagePng = pngData;
        return true;
    }
};

} // namespace lvtest
