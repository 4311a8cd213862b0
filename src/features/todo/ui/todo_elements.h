#pragma once
// The todo screen's own holders as QML elements: each takes the shared todo holders and the
// window's short messages from the application container when the engine creates it.

#include "features/todo/providers/todo_edit_form.h"
#include "features/todo/providers/todo_screen_state.h"
#include "features/todo/providers/todo_settings_form.h"

#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace lv {

class TodoScreenStateElement : public lv::TodoScreenState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(TodoScreenState)
public:
    explicit TodoScreenStateElement(QObject* parent = nullptr) : TodoScreenState(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

class TodoEditFormElement : public lv::TodoEditForm, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(TodoEditForm)
public:
    explicit TodoEditFormElement(QObject* parent = nullptr) : TodoEditForm(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

class TodoSettingsFormElement : public lv::TodoSettingsForm, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(TodoSettingsForm)
public:
    explicit TodoSettingsFormElement(QObject* parent = nullptr) : TodoSettingsForm(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

} // namespace lv
