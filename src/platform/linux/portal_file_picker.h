#pragma once
// The freedesktop portal FileChooser (org.freedesktop.portal.FileChooser on the session bus): the
// desktop's own open and save dialogs, without Qt Widgets. When the portal does not answer (no
// session bus, no portal, no file chooser back end) the hosted dialog is used instead.

#include "platform/file_picker.h"

namespace lv {

class PortalFilePicker : public FilePicker {
    Q_OBJECT
public:
    explicit PortalFilePicker(FileDialogHost* host, QObject* parent = nullptr);
    QCoro::Task<QStringList> pickImages() override;
    QCoro::Task<QStringList> pickFiles() override;
    QCoro::Task<std::optional<QString>> pickSavePath(QString suggestedName) override;

private:
    struct Answer {
        bool portalAnswered = false; // false: fall back to the hosted dialog
        QStringList paths;
    };
    QCoro::Task<Answer> call(QString method, QString title, QVariantMap options);

    DialogFilePicker m_fallback;
    bool m_portalBroken = false;
};

} // namespace lv
