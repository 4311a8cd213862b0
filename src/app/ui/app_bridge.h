#pragma once
// Hands the application container to QML: the shared holders as context properties ("app",
// "appRouter", "appAuth", "appTheme", "appMessages") and factories for the per-screen holders,
// which belong to the screen that asks for them.

#include <QObject>
#include <QVariantMap>

class QQmlEngine;

namespace lv {

class AppContainer;

class AppBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString footerText READ footerText CONSTANT)
    Q_PROPERTY(QString iconFont READ iconFont CONSTANT)
public:
    explicit AppBridge(AppContainer* container, QObject* parent = nullptr);

    QString title() const { return QStringLiteral("LumenVale"); }
    QString footerText() const { return QStringLiteral("Beta 3.1.0"); }
    // The family of the Material icon font ("" when the font could not be loaded).
    QString iconFont() const { return m_iconFont; }

    // The view of a router page and the title of the pages whose screens come later.
    Q_INVOKABLE QString viewFor(const QVariantMap& page) const;
    Q_INVOKABLE QString titleFor(const QVariantMap& page) const;

    Q_INVOKABLE QObject* createLoginForm(QObject* owner);
    Q_INVOKABLE QObject* createRegisterForm(QObject* owner);
    Q_INVOKABLE QObject* createForgotPasswordForm(QObject* owner);
    Q_INVOKABLE QObject* createShellState(QObject* owner);

signals:
    void registrationSucceeded();

private:
    QObject* keep(QObject* o) const;
    AppContainer* m_container;
    QString m_iconFont;
};

// Loads the icon font and sets the context properties on engine's root context.
AppBridge* installAppBridge(QQmlEngine& engine, AppContainer& container);

} // namespace lv
