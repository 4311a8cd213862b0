#include "app/launch/views.h"

#include "app/ui/container_access.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

// The view modules are static libraries; each is pulled in by its plugin's import (generated list).
#include "qml_plugin_imports.inc"

// The icon font lives in a resource of this static library; nothing references it by symbol.
static void initFontResources()
{
    Q_INIT_RESOURCE(fonts);
}

namespace lv {

void installViews(QQmlEngine& engine, AppContainer& container)
{
    initFontResources();
    attachContainer(engine, container);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

QUrl mainViewUrl()
{
    return QUrl(QStringLiteral("qrc:/LumenVale/Main.qml"));
}

} // namespace lv
