#pragma once
// The profile screen's holder as a QML element: it takes the authentication state, the theme, the
// server origin and the notification service from the application container.

#include "features/profile/services/profile_form.h"

#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace lv {

class ProfileFormElement : public lv::ProfileForm, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(ProfileForm)
public:
    explicit ProfileFormElement(QObject* parent = nullptr) : ProfileForm(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

} // namespace lv
