#pragma once
// Options for looking at the program from the command line: open a route or a tab of the shell, open
// a dialog or the quick switcher (with a query typed), show a theme for this run,
// sign in with a given account, save a screenshot and quit. The password of --sign-in is read from
// the environment (LUMENVALE_PASSWORD), never from the command line.

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;
class QQmlApplicationEngine;

namespace lv {

class AppContainer;

class DevLaunchOptions {
public:
    DevLaunchOptions();
    QList<QCommandLineOption> options() const;
    // Applies what was asked for once the window exists.
    void apply(const QCommandLineParser& cli, AppContainer& container, QQmlApplicationEngine& engine) const;

private:
    QCommandLineOption m_route;
    QCommandLineOption m_theme;
    QCommandLineOption m_signIn;
    QCommandLineOption m_shot;
    QCommandLineOption m_shotDelay;
    QCommandLineOption m_size;
    QCommandLineOption m_tab;
    QCommandLineOption m_openPopup;
    QCommandLineOption m_switcherQuery;
};

} // namespace lv
