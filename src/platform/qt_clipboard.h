#pragma once
// The clipboard on QGuiApplication::clipboard() and QMimeData, shared by Linux and Windows: Qt's
// Windows clipboard maps "text/uri-list" with file URLs to CF_HDROP, and "image/png" to the "PNG"
// clipboard format next to a CF_DIB made from the QImage.

#include "platform/clipboard.h"

namespace lv {

class QtClipboard final : public Clipboard {
public:
    QString readText() const override;
    void writeText(const QString& text) override;
    bool hasImage() const override;
    QByteArray readImagePng() const override;
    bool writeFile(const QString& localPath, const QString& fileName, const QByteArray& pngData,
                   QString* error) override;
};

} // namespace lv
