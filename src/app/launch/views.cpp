#include "app/launch/views.h"

#include "app/ui/container_access.h"

#include "app/app_container.h"
#include "app/launch/qml_network_factory.h"
#include "platform/file_picker.h"

#include <QFileInfo>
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

namespace {

// Whether a QML module is installed where the engine looks for modules.
bool hasQmlModule(const QQmlEngine& engine, const QString& relativeDir)
{
    for (const QString& dir : engine.importPathList())
        if (!dir.startsWith(QLatin1String("qrc:")) && !dir.startsWith(QLatin1Char(':'))
            && QFileInfo::exists(dir + QLatin1Char('/') + relativeDir + QStringLiteral("/qmldir")))
            return true;
    return false;
}

} // namespace

void installViews(QQmlEngine& engine, AppContainer& container)
{
    initFontResources();
    attachContainer(engine, container);
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Pictures the views load by address go through the program's own network settings.
    auto* networks = new QmlNetworkFactory(container.httpOverrides(), container.serverOrigin());
    networks->setParent(&engine); // goes with the engine, after it no longer asks
    engine.setNetworkAccessManagerFactory(networks);
#ifndef Q_OS_WIN
    // Without a file-chooser portal the file dialog is Qt Quick's own, which lists folders with
    // this module; without it the dialog cannot be built (and opening it would bring the
    // application down): the user is told instead.
    if (!hasQmlModule(engine, QStringLiteral("Qt/labs/folderlistmodel")))
        container.fileDialogHost()->setUnavailable(QStringLiteral("缺少 Qt.labs.folderlistmodel 组件"));
#endif
}

QUrl mainViewUrl()
{
    return QUrl(QStringLiteral("qrc:/LumenVale/Main.qml"));
}

} // namespace lv
