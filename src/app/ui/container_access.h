#pragma once
// How the views' C++ side finds the application container: it is attached to the QML engine.

class QObject;
class QQmlEngine;

namespace lv {

class AppContainer;

void attachContainer(QQmlEngine& engine, AppContainer& container);
// The container attached to engine, or to the engine that created object (null when none).
AppContainer* containerOf(const QQmlEngine* engine);
AppContainer* containerOf(const QObject* object);

} // namespace lv
