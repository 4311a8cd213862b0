#pragma once
// The C++ elements of the shared viewers (image viewer, Markdown and text viewers).

#include "services/attachment_actions.h"
#include "shared/image_zoom.h"

#include <QtQml/qqml.h>

namespace lv {

class ImageZoomElement : public lv::ImageZoom {
    Q_OBJECT
    QML_NAMED_ELEMENT(ImageZoom)
public:
    explicit ImageZoomElement(QObject* parent = nullptr) : ImageZoom(parent) {}
};

namespace qml {

// Opening, saving and copying attachments: the views show its dialogs, viewers and messages.
struct AttachmentActionsType {
    Q_GADGET
    QML_FOREIGN(lv::AttachmentActions)
    QML_NAMED_ELEMENT(AttachmentActions)
    QML_UNCREATABLE("The attachment actions belong to the application.")
};

} // namespace qml

} // namespace lv
