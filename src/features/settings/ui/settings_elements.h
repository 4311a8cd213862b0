#pragma once
// The server settings screen's holder as a QML element: the server origin from the application
// container, its messages to the window's short messages.

#include "features/settings/services/server_settings_form.h"

#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace lv {

class ServerSettingsFormElement : public lv::ServerSettingsForm, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(ServerSettingsForm)
public:
    explicit ServerSettingsFormElement(QObject* parent = nullptr) : ServerSettingsForm(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

} // namespace lv
