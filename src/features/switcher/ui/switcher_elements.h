#pragma once
// The quick switcher and the window's keyboard holder as QML elements: each takes what it acts on
// from the application container when the engine creates it.

#include "features/switcher/providers/app_keys.h"
#include "features/switcher/providers/switcher_model.h"

#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace lv {

class SwitcherElement : public lv::SwitcherModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(Switcher)
public:
    explicit SwitcherElement(QObject* parent = nullptr) : SwitcherModel(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

class AppKeysElement : public lv::AppKeys, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(AppKeys)
public:
    explicit AppKeysElement(QObject* parent = nullptr) : AppKeys(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

} // namespace lv
