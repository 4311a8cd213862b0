#pragma once
// Starts the views: attaches the application container to a QML engine (the views' singletons and
// elements find their holders through it) and makes the view modules importable.

#include <QUrl>

class QQmlEngine;

namespace lv {

class AppContainer;

// Prepares engine for the views. The container must outlive the engine's objects.
void installViews(QQmlEngine& engine, AppContainer& container);
// The root view (the window).
QUrl mainViewUrl();

} // namespace lv
