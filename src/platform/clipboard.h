#pragma once
// The system clipboard: plain text; PNG image data; one item carrying a file URI, text and image
// data. Used by the composer's paste, the pairing code and message copy, and copying an attachment
// as a file.
// Tests use a fake (tests/support/fake_clipboard.h); the product uses createDefault().

#include <QByteArray>
#include <QString>
#include <memory>

namespace lv {

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The clipboard's plain text; empty when it holds none.
    virtual QString readText() const = 0;
    // Replaces the clipboard with plain text.
    virtual void writeText(const QString& text) = 0;

    // Whether the clipboard holds an image (any format the platform can decode).
    virtual bool hasImage() const = 0;
    // The clipboard's image encoded as PNG; empty when it holds no image (or one that cannot be
    // decoded). A clipboard that offers PNG bytes directly gives them unchanged.
    virtual QByteArray readImagePng() const = 0;

    // Replaces the clipboard with one item that carries the file at localPath as a file URI (so that a
    // file manager pastes the file; on Windows the same list becomes CF_HDROP), fileName as plain
    // text and, when pngData is not empty, that image data (the attachment's "复制"). False with *error set
    // when the item could not be placed (e.g. no clipboard in this session).
    virtual bool writeFile(const QString& localPath, const QString& fileName, const QByteArray& pngData,
                           QString* error) = 0;

    // The clipboard of this process (QGuiApplication::clipboard(); needs a QGuiApplication).
    static std::unique_ptr<Clipboard> createDefault();
};

} // namespace lv
