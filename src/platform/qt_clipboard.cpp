#include "platform/qt_clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace lv {

namespace {

QClipboard* systemClipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::clipboard();
}

const QString kPngMime = QStringLiteral("image/png");

} // namespace

std::unique_ptr<Clipboard> Clipboard::createDefault() { return std::make_unique<QtClipboard>(); }

QString QtClipboard::readText() const
{
    QClipboard* board = systemClipboard();
    return board ? board->text() : QString();
}

void QtClipboard::writeText(const QString& text)
{
    if (QClipboard* board = systemClipboard())
        board->setText(text);
}

bool QtClipboard::hasImage() const
{
    QClipboard* board = systemClipboard();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    return data && (data->hasImage() || data->hasFormat(kPngMime));
}

QByteArray QtClipboard::readImagePng() const
{
    QClipboard* board = systemClipboard();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    if (!data)
        return {};
    if (data->hasFormat(kPngMime)) {
        const QByteArray png = data->data(kPngMime);
        if (png.startsWith("\x89PNG"))
            return png;
    }
    if (!data->hasImage())
        return {};
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

bool QtClipboard::writeFile(const QString& localPath, const QString& fileName, const QByteArray& pngData,
                            QString* error)
{
    QClipboard* board = systemClipboard();
    if (!board) {
        if (error)
            *error = QStringLiteral("no clipboard in this process");
        return false;
    }
    auto* data = new QMimeData;
    // text/uri-list: file managers paste the file; Qt's Windows clipboard offers it as CF_HDROP.
    data->setUrls({QUrl::fromLocalFile(QFileInfo(localPath).absoluteFilePath())});
    data->setText(fileName);
#ifndef Q_OS_WIN
    // GNOME Files / Nautilus and compatible managers read their own list for a copied file.
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  QByteArray("copy\n") + QUrl::fromLocalFile(QFileInfo(localPath).absoluteFilePath()).toEncoded());
#endif
    if (!pngData.isEmpty()) {
        // Bytes that are PNG already are offered as they are; other formats (a JPEG photo) are
        // offered as the decoded image, which the platform converts to PNG and bitmap formats.
        if (pngData.startsWith("\x89PNG"))
            data->setData(kPngMime, pngData);
        const QImage image = QImage::fromData(pngData);
        if (!image.isNull())
            data->setImageData(image);
    }
    board->setMimeData(data); // takes ownership
    return true;
}

} // namespace lv
