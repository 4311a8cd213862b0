// The application frame and the sign-in forms: the route table and its redirect, the themes and
// the theme choice, the shell's tabs, the field rules with the e-mail pattern and the strength
// meter, and the screen holders driven through a fake REST client and the real AuthNotifier.

#include "app/app_container.h"
#include "app/main_shell.h"
#include "app/router.h"
#include "app/short_messages.h"
#include "shared/theme.h"
#include "fake_api.h"
#include "features/auth/providers/auth_provider.h"
#include "features/auth/services/auth_form_rules.h"
#include "features/auth/services/forgot_password_form.h"
#include "features/auth/services/login_form.h"
#include "features/auth/services/register_form.h"
#include "providers/theme_provider.h"
#include "services/hub_session.h"
#include "shared/clock.h"
#include "shared/constants.h"
#include "shared/server_origin.h"
#include "shared/preferences.h"
#include "coro_wait.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace lv;
using FakeApi = lvtest::AccountsFakeApi;

// Lets the enum travel through the test table: redirect_data stores it with addColumn and QFETCH
// reads it back by its meta type. The macro specialises a Qt template, so it stands outside the
// namespaces.
Q_DECLARE_METATYPE(lv::AuthStatus)

namespace {

// Takes the place of the hub connection and keeps what it was asked to do. Both coroutines end
// without suspending, so a caller that awaits them goes on at once and no network or timer is
// involved. The tests create it before the object that gets its address, so it is destroyed after
// that object.
class RecordingHub final : public HubSession {
public:
    // One entry per call, in call order; a connect keeps its token, as in "connect stored", so a
    // test can check both the number of connections and the token used.
    QStringList calls;
    QCoro::Task<> connect(QString token) override
    {
        calls << QStringLiteral("connect %1").arg(token);
        co_return;
    }
    QCoro::Task<> disconnect() override
    {
        calls << QStringLiteral("disconnect");
        co_return;
    }
};

// Lets queued calls and finished coroutines run.
void settle()
{
    // One finished step may post the next, so several passes are made. No pass waits for time to
    // go by: the tests use settle() mainly before checking that something did not happen, and the
    // QTRY macros where a result must arrive.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Flattens recorded message signals to "text (milliseconds)", so one comparison covers the
// wording, the duration, the order and the number of messages. The signal must carry the text
// first and the duration second.
QStringList messagesOf(const QSignalSpy& spy)
{
    QStringList out;
    for (const auto& args : spy)
        out << QStringLiteral("%1 (%2)").arg(args.at(0).toString()).arg(args.at(1).toInt());
    return out;
}

} // namespace

// Each function ending in _data fills the table for the test of the same name, which then runs
// once per row. The tests build their fakes and holders as local objects, so calls and scripted
// answers do not leak from one test to the next.
class TstAppShell : public QObject {
    Q_OBJECT

private slots:

    // ---- Router -------------------------------------------------------------------------------

    void redirect_data()
    {
        QTest::addColumn<AuthStatus>("status");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected"); // "" stays
        const auto u = AuthStatus::unknown, in = AuthStatus::authenticated, out = AuthStatus::unauthenticated;
        // While the status is unknown no location is redirected, not even the sign-in page. This
        // keeps the shell in place while a stored token is still being looked up.
        QTest::newRow("unknown: shell shown") << u << "/" << "";
        QTest::newRow("unknown: chat shown") << u << "/chat/a1" << "";
        QTest::newRow("unknown: login shown") << u << "/login" << "";
        QTest::newRow("signed out: shell -> login") << out << "/" << "/login";
        QTest::newRow("signed out: chat -> login") << out << "/chat/a1?name=X" << "/login";
        QTest::newRow("signed out: server settings -> login") << out << "/settings/server" << "/login";
        // The sign-in check comes before the question whether the route exists: a signed-out user
        // gets the sign-in page here, although the route table alone would answer notFound.
        QTest::newRow("signed out: unknown path -> login") << out << "/nowhere" << "/login";
        QTest::newRow("signed out: login stays") << out << "/login" << "";
        QTest::newRow("signed out: register stays") << out << "/register" << "";
        QTest::newRow("signed out: reset stays") << out << "/forgot-password" << "";
        // The query is left out when the path is compared with the auth pages, so "/login?x=1"
        // counts as "/login". The next row shows that the rest must match as a whole:
        // "/login/extra" is a protected location.
        QTest::newRow("signed out: auth page with query stays") << out << "/login?x=1" << "";
        QTest::newRow("signed out: prefix is not an auth page") << out << "/login/extra" << "/login";
        QTest::newRow("signed in: register -> shell") << in << "/register" << "/";
        QTest::newRow("signed in: login -> shell") << in << "/login" << "/";
        QTest::newRow("signed in: reset -> shell") << in << "/forgot-password" << "/";
        QTest::newRow("signed in: chat stays") << in << "/chat/a1" << "";
        QTest::newRow("signed in: shell stays") << in << "/" << "";
    }
    void redirect()
    {
        QFETCH(AuthStatus, status);
        QFETCH(QString, location);
        QFETCH(QString, expected);
        // No redirect becomes an empty string here. That cannot be mistaken for a target, since
        // the expected targets in the table start with a slash.
        QCOMPARE(Router::redirect(status, location).value_or(QString()), expected);
    }

    void match_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QVariantMap>("params");
        QTest::newRow("root") << "/" << "shell" << QVariantMap();
        QTest::newRow("login") << "/login" << "login" << QVariantMap();
        QTest::newRow("reset") << "/forgot-password" << "forgotPassword" << QVariantMap();
        // The name "Agent" fills in when the query has no name at all. A name that is present but
        // empty stays empty, as the row for "?name=" shows.
        QTest::newRow("chat without name") << "/chat/a1" << "chat"
                                           << QVariantMap{{"id", "a1"}, {"name", "Agent"}};
        // The query has to be split before it is decoded. %26 stands for an ampersand inside the
        // name; decoded too early it would end the name after "小助 " and lose "& Co".
        QTest::newRow("chat with encoded name")
            << "/chat/a1?name=%E5%B0%8F%E5%8A%A9%20%26%20Co" << "chat" << QVariantMap{{"id", "a1"}, {"name", "小助 & Co"}};
        QTest::newRow("chat with empty name") << "/chat/a1?name=" << "chat" << QVariantMap{{"id", "a1"}, {"name", ""}};
        // The same order holds for the path: it is split at the slashes first and each segment
        // decoded afterwards. Otherwise "a%2Fb" would become two segments and match no route.
        QTest::newRow("agent id decoded") << "/agent/a%2Fb" << "agentDetail" << QVariantMap{{"id", "a/b"}};
        QTest::newRow("meetings/create is not a room") << "/meetings/create" << "meetingCreate" << QVariantMap();
        QTest::newRow("meeting room") << "/meeting/r9" << "meetingRoom" << QVariantMap{{"id", "r9"}};
        QTest::newRow("recording send") << "/recordings/send/s1" << "recordingSend" << QVariantMap{{"id", "s1"}};
        QTest::newRow("recordings/record") << "/recordings/record" << "recordingRecord" << QVariantMap();
        QTest::newRow("server settings") << "/settings/server" << "serverSettings" << QVariantMap();
        // An empty segment is not accepted as an id, so a trailing slash leads to notFound and not
        // to a chat with an empty id.
        QTest::newRow("missing id") << "/chat/" << "notFound" << QVariantMap();
        QTest::newRow("too many segments") << "/chat/a/b" << "notFound" << QVariantMap();
        QTest::newRow("unknown") << "/nowhere" << "notFound" << QVariantMap();
    }
    void match()
    {
        QFETCH(QString, location);
        QFETCH(QString, screen);
        QFETCH(QVariantMap, params);
        const RouteMatch m = Router::match(location);
        QCOMPARE(m.screen, screen);
        QCOMPARE(m.params, params);
        // The location is handed back exactly as given, still encoded and with its query, also
        // when no route matched.
        QCOMPARE(m.location, location);
    }

    void chatLocationRoundTrip_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "a1" << "Helper";
        QTest::newRow("chinese and spaces") << "a1" << "小助 手";
        // These characters have a meaning of their own in a URL: & and = split a query, # starts
        // the fragment, + is often read as a space and % starts an escape. A name must survive the
        // way there and back with all of them.
        QTest::newRow("query characters") << "a1" << "a&b=c?d#e+f%";
        QTest::newRow("slash in id") << "x/y" << "n";
    }
    void chatLocationRoundTrip()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        const QString loc = Router::chatLocation(id, name);
        // The first six characters are "/chat/", so the check covers the encoded id and the query.
        // A raw space there would mean that a part was joined without encoding.
        QVERIFY2(!loc.mid(6).contains(u' '), qPrintable(loc));
        const RouteMatch m = Router::match(loc);
        QCOMPARE(m.screen, QStringLiteral("chat"));
        QCOMPARE(m.params.value("id").toString(), id);
        QCOMPARE(m.params.value("name").toString(), name);
        // Pins the exact encoding, which the round trip alone would not: a space becomes %20 and
        // not a plus sign, while parentheses and the exclamation mark stay readable.
        QCOMPARE(Router::chatLocation("a", "小 (x)!"), QStringLiteral("/chat/a?name=%E5%B0%8F%20(x)!"));
        // The second argument lists characters that are left unencoded. The slash is not among
        // them, so the id "x/y" gives "/agent/x%2Fy" and stays one segment.
        QCOMPARE(Router::agentLocation(id), QStringLiteral("/agent/") + QUrl::toPercentEncoding(id, "!~*'()"));
    }

    // One router is led through a whole session, so each step starts from the stack the step
    // before it left. Inserting or moving a step changes the depths and signal counts expected
    // further down.
    void stackFollowsNavigationAndAuthentication()
    {
        Router r;
        QSignalSpy reset(&r, &Router::stackReset);
        QSignalSpy pushed(&r, &Router::pagePushed);
        QSignalSpy popped(&r, &Router::pagePopped);
        QCOMPARE(r.location(), QStringLiteral("/"));
        QCOMPARE(r.screen(), QStringLiteral("shell"));

        // Unknown status: nothing is redirected.
        r.push(Router::chatLocation("a1", "Bob"));
        QCOMPARE(r.depth(), 2);
        QCOMPARE(pushed.count(), 1);
        r.pop();
        QCOMPARE(r.depth(), 1);
        r.pop(); // the last page stays
        QCOMPARE(r.depth(), 1);
        // Two calls to pop() but one signal: the second found a single page, left it in place and
        // reported nothing.
        QCOMPARE(popped.count(), 1);

        // Chat on top of the shell, then the automatic sign-in fails: only the sign-in page is left.
        r.push("/chat/a1");
        // A status change checks the current location again. The redirect replaces the whole stack
        // and does not push on top of it, so going back from the sign-in page cannot reach the
        // chat.
        r.setAuthStatus(AuthStatus::unauthenticated);
        QCOMPARE(r.location(), QStringLiteral("/login"));
        QCOMPARE(r.depth(), 1);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(reset.last().at(0).toMap().value("screen").toString(), QStringLiteral("login"));

        // Signed out: pushing a protected page lands on the sign-in page; auth pages are reachable.
        r.push("/forgot-password");
        QCOMPARE(r.location(), QStringLiteral("/forgot-password"));
        QCOMPARE(r.depth(), 2);
        // With two pages on the stack popOr() simply goes back, and "/login" is the page
        // underneath anyway. The fallback shows its effect in the next call, where one page is
        // left and "/register" takes its place.
        r.popOr("/login");
        QCOMPARE(r.location(), QStringLiteral("/login"));
        r.popOr("/register");
        QCOMPARE(r.location(), QStringLiteral("/register"));
        // A redirected push also replaces the stack: the depth ends at 1 instead of growing to 2,
        // and the registration page is gone.
        r.push("/settings/server");
        QCOMPARE(r.location(), QStringLiteral("/login"));
        QCOMPARE(r.depth(), 1);

        // Registration succeeds on the registration page: the redirect moves to the shell.
        r.go("/register");
        // The steps above have already reset the stack several times, so the count is taken here
        // and only the difference is checked.
        const int resets = reset.count();
        r.setAuthStatus(AuthStatus::authenticated);
        QCOMPARE(r.location(), QStringLiteral("/"));
        QCOMPARE(reset.count(), resets + 1);
        // Re-evaluating with nothing to change leaves the stack alone.
        r.setAuthStatus(AuthStatus::authenticated);
        QCOMPARE(reset.count(), resets + 1);
        // The guard works for go() as well: a signed-in user asking for the sign-in page ends on
        // the shell.
        r.go("/login");
        QCOMPARE(r.location(), QStringLiteral("/"));

        // Sign-out from a page pushed on the shell.
        r.push(Router::agentLocation("a2"));
        r.setAuthStatus(AuthStatus::unauthenticated);
        QCOMPARE(r.location(), QStringLiteral("/login"));
        QCOMPARE(r.depth(), 1);
    }

    // ---- Container: the router follows the authentication holder -------------------------------

    void containerStartWithoutToken()
    {
        lvtest::TempPreferences prefs;
        // The container gets plain pointers to both fakes. Local objects are destroyed in reverse
        // order, so declaring the fakes first keeps them alive until the container is gone.
        FakeApi api;
        RecordingHub hub;
        AppContainer c({.api = &api, .hub = &hub});
        Router* r = c.router();
        // The token lookup finishes in the event loop, not in the constructor, so the redirect has
        // to be waited for.
        QTRY_COMPARE(r->location(), QStringLiteral("/login"));
        QCOMPARE(c.auth()->state().status, AuthStatus::unauthenticated);
        // Without a token there is nothing to connect with, so the hub must not have been touched.
        QVERIFY(hub.calls.isEmpty());
    }

    void containerStartWithTokenStaysOnShell()
    {
        lvtest::TempPreferences prefs;
        FakeApi api;
        // The automatic sign-in needs no call from the test, so the token has to be in place
        // before the container is built.
        api.token = QStringLiteral("stored");
        RecordingHub hub;
        AppContainer c({.api = &api, .hub = &hub});
        Router* r = c.router();
        QSignalSpy reset(r, &Router::stackReset);
        QTRY_COMPARE(c.auth()->state().status, AuthStatus::authenticated);
        // Gives a late redirect or a second connection time to show up before the location and the
        // counts are read.
        settle();
        QCOMPARE(r->location(), QStringLiteral("/"));
        QCOMPARE(reset.count(), 0); // the shell was never replaced
        QCOMPARE(hub.calls, QStringList{"connect stored"});

        // Sign-out lands on the sign-in page.
        lvtest::await(c.auth()->logout());
        QTRY_COMPARE(r->location(), QStringLiteral("/login"));
    }

    // ---- Theme --------------------------------------------------------------------------------

    void themeLoading_data()
    {
        // The dash marks a missing entry, so that a stored empty string can be a row of its own.
        // Both end at light, but by different ways.
        QTest::addColumn<QString>("stored"); // "-" for absent
        QTest::addColumn<QString>("mode");
        QTest::newRow("absent") << "-" << "light";
        QTest::newRow("dark") << "dark" << "dark";
        QTest::newRow("system") << "system" << "system";
        QTest::newRow("light") << "light" << "light";
        QTest::newRow("unknown name") << "sepia" << "light";
        // Stored names are compared with their case, so "Dark" is an unknown name and falls back
        // to light like "sepia" does.
        QTest::newRow("wrong case") << "Dark" << "light";
        QTest::newRow("empty") << "" << "light";
    }
    void themeLoading()
    {
        QFETCH(QString, stored);
        QFETCH(QString, mode);
        lvtest::TempPreferences prefs;
        if (stored != QLatin1String("-"))
            Preferences::setString("theme_mode", stored);
        ThemeNotifier t(nullptr, false);
        QCOMPARE(t.modeName(), mode);
        // The "system" row expects false too: no dark system has been reported, so following the
        // system means light here.
        QCOMPARE(t.isDark(), mode == QLatin1String("dark"));
    }

    void themeChoiceIsStoredAndSystemFollowed()
    {
        lvtest::TempPreferences prefs;
        ThemeNotifier t(nullptr, false);
        QSignalSpy changed(&t, &ThemeNotifier::changed);
        t.setThemeMode(ThemeModeOption::dark);
        QVERIFY(t.isDark());
        QCOMPARE(t.background(), QColor("#0D1117"));
        QCOMPARE(Preferences::getString("theme_mode"), std::optional<QString>("dark"));

        // Choosing by name stores the same kind of value as choosing by enum. Following a system
        // that is still light also turns the dark colours off again.
        t.setThemeModeName("system");
        QCOMPARE(Preferences::getString("theme_mode"), std::optional<QString>("system"));
        QVERIFY(!t.isDark());
        // The mode stays "system"; only the reported system state changes, and the colours follow
        // without a new choice by the user.
        t.setSystemDark(true);
        QVERIFY(t.isDark());
        QCOMPARE(t.primary(), QColor("#C5D0FF"));
        t.setThemeModeName("bogus"); // ignored
        QCOMPARE(t.modeName(), QStringLiteral("system"));
        // Three changes were announced: dark chosen, system chosen, system turned dark. The
        // unknown name changed nothing and so must not announce anything.
        QCOMPARE(changed.count(), 3);

        // A second notifier reads the preferences afresh, which shows that the choice was stored
        // and does not live in the first object alone.
        ThemeNotifier reloaded(nullptr, false);
        QCOMPARE(reloaded.themeMode(), ThemeModeOption::system);
        QCOMPARE(t.animationMs(), 200);
    }

    void themeColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QStringList>("colours"); // primary secondary tertiary error background surface onSurface
        QTest::newRow("light") << false
                               << QStringList{"#5e6fff", "#8c7bb8", "#06d6a0", "#ef4444", "#f8f9fe", "#ffffff", "#1a1a2e"};
        QTest::newRow("dark") << true
                              << QStringList{"#c5d0ff", "#8c7bb8", "#06d6a0", "#ef4444", "#0d1117", "#161b22", "#e6e6e6"};
    }
    void themeColours()
    {
        QFETCH(bool, dark);
        QFETCH(QStringList, colours);
        const AppTheme& t = dark ? AppTheme::dark() : AppTheme::light();
        QCOMPARE(t.isDark, dark);
        // QColor::name() gives lower-case hex, so the table is written in lower case. The order
        // here must match the order of the colours in each row.
        const QStringList actual{t.primary.name(),    t.secondary.name(), t.tertiary.name(), t.error.name(),
                                 t.background.name(), t.surface.name(),   t.onSurface.name()};
        QCOMPARE(actual, colours);
        if (!dark)
            QCOMPARE(t.secondaryText.name(), QStringLiteral("#6b7280"));
    }

    // ---- Main shell ---------------------------------------------------------------------------

    void shellTabs()
    {
        QStringList labels;
        for (const auto& t : MainShellState::tabs())
            labels << t.label;
        // The position in this list is the index given to selectTab(): 待办 is 2 and 档案 is 3, the
        // two tabs with a reload in the next test. Moving a tab means changing both places.
        QCOMPARE(labels, (QStringList{"代理", "会议室", "待办", "档案", "我的"}));
        // The rail starts strictly above 800. The width 800.5 is there because a width cut to a
        // whole number would give 800 and the wrong answer.
        QVERIFY(!MainShellState::useRail(800));
        QVERIFY(MainShellState::useRail(801));
        QVERIFY(MainShellState::useRail(800.5));
    }

    void shellTabSideEffects_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("effects");
        QTest::addColumn<int>("selected");
        QTest::newRow("agents") << 0 << QStringList() << 0;
        QTest::newRow("meetings") << 1 << QStringList() << 1;
        QTest::newRow("todos reload the authorisation mode") << 2 << QStringList{"todo"} << 2;
        QTest::newRow("archive reloads the overview") << 3 << QStringList{"archive"} << 3;
        QTest::newRow("profile") << 4 << QStringList() << 4;
        // An index outside 0 to 4 is ignored: no reload runs and the selection stays at its first
        // value, 0.
        QTest::newRow("out of range") << 5 << QStringList() << 0;
        QTest::newRow("negative") << -1 << QStringList() << 0;
    }
    void shellTabSideEffects()
    {
        QFETCH(int, index);
        QFETCH(QStringList, effects);
        QFETCH(int, selected);
        MainShellState s;
        QStringList seen;
        // The shell state reloads nothing itself but calls these two hooks, so they must be set
        // before a tab is selected. Comparing the whole list also catches a hook that is called
        // twice or for the wrong tab.
        s.reloadTodoAuthMode = [&] { seen << "todo"; };
        s.reloadArchiveOverview = [&] { seen << "archive"; };
        s.selectTab(index);
        QCOMPARE(seen, effects);
        QCOMPARE(s.selectedIndex(), selected);
    }

    void shortMessagesHideAfterTheirOwnDuration()
    {
        // Time moves only through advance(), so the limits can be tested to the millisecond
        // without waiting. The clock is installed for the whole process, so it is taken out again
        // at the end, before this local object goes away.
        ManualClock clock;
        Clock::setInstance(&clock);
        {
            // The inner block destroys the messages while the manual clock is still installed, so
            // nothing of theirs is left when the clock is removed.
            ShortMessages m;
            m.show("first", 5000);
            clock.advance(4000);
            QVERIFY(m.visible());
            m.show("second"); // replaces the first and runs its own 4 seconds
            QCOMPARE(m.text(), QStringLiteral("second"));
            // This passes the moment at which the first message would have ended: 4000 + 3999 =
            // 7999, past 5000. The second must still be visible, so the older deadline has to be
            // dropped when a message is replaced.
            clock.advance(3999);
            QVERIFY(m.visible());
            // The message is gone once its full duration has passed, at 8000, and not a
            // millisecond later.
            clock.advance(1);
            QVERIFY(!m.visible());
            m.show("third", 3000);
            clock.advance(3000);
            QVERIFY(!m.visible());
        }
        Clock::setInstance(nullptr);
    }

    // ---- Field rules --------------------------------------------------------------------------

    void email_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "a@b.cn" << true;
        QTest::newRow("dots, dashes, underscores") << "first.last-x_y@mail-srv.example.com" << true;
        QTest::newRow("subdomains") << "u@a.b.c.dd" << true;
        // The part after the last dot needs at least two letters: "dd" passes in the row above,
        // "c" does not.
        QTest::newRow("one-letter top level") << "u@example.c" << false;
        QTest::newRow("no top level") << "u@localhost" << false;
        QTest::newRow("no local part") << "@a.cn" << false;
        QTest::newRow("two at signs") << "a@b@c.cn" << false;
        QTest::newRow("plus is not allowed") << "a+b@c.cn" << false;
        QTest::newRow("space") << "a b@c.cn" << false;
        QTest::newRow("trailing dot") << "a@b.cn." << false;
        QTest::newRow("empty label") << "a@.cn" << false;
        // Letters outside ASCII are refused on both sides, so a pattern that takes any Unicode
        // letter would be too wide.
        QTest::newRow("non-ASCII letters") << "用户@例子.中国" << false;
        QTest::newRow("empty") << "" << false;
        // In many regular expressions a dollar sign also matches before a final line break. The
        // whole text must match here, or the line break would pass as part of the address.
        QTest::newRow("trailing newline") << "a@b.cn\n" << false;
    }
    void email()
    {
        QFETCH(QString, email);
        QFETCH(bool, valid);
        QCOMPARE(isValidEmail(email), valid);
    }

    void strength_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<double>("strength");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("colour");
        const QString err = "#ef4444", amber = "#f59e0b", accent = "#5e6fff", green = "#06d6a0";
        // The strength grows in quarters. "Abcdefghij" earns one for six characters, one for
        // reaching ten and one for the capital, which makes 0.75; a digit added to it brings 1.0.
        QTest::newRow("empty") << "" << 0.0 << "弱" << err;
        QTest::newRow("five lower-case letters") << "abcde" << 0.0 << "弱" << err;
        QTest::newRow("six lower-case letters") << "abcdef" << 0.25 << "弱" << err;
        QTest::newRow("six letters, one capital") << "Abcdef" << 0.5 << "一般" << amber;
        QTest::newRow("ten letters, one capital") << "Abcdefghij" << 0.75 << "良好" << accent;
        QTest::newRow("eleven with capital and digit") << "Abcdefghij1" << 1.0 << "强" << green;
        // Length is not a condition for the other points: two characters reach 0.5 through the
        // capital and the special character alone.
        QTest::newRow("short, capital and special") << "A!" << 0.5 << "一般" << amber;
        QTest::newRow("double quote counts") << "abcdef\"" << 0.5 << "一般" << amber;
        // Hyphen, underscore, plus and equals are not in the set of special characters, so these
        // seven characters earn the quarter for length and nothing more.
        QTest::newRow("other punctuation does not") << "abc-_+=" << 0.25 << "弱" << err;
        // Qt's own tests for capitals and digits accept letters like Ä and fullwidth digits. The
        // rule counts ASCII alone, so this row and the next get the length quarter only.
        QTest::newRow("non-ASCII capital does not") << "ÄÖÜäöü" << 0.25 << "弱" << err;
        QTest::newRow("fullwidth digit does not") << "abcdef１" << 0.25 << "弱" << err;
    }
    void strength()
    {
        QFETCH(QString, password);
        QFETCH(double, strength);
        QFETCH(QString, label);
        QFETCH(QString, colour);
        QCOMPARE(passwordStrength(password), strength);
        // The weak and good colours come from the theme through the two arguments; amber and green
        // are not passed in and belong to the function itself.
        const auto l = strengthLabel(passwordStrength(password), AppTheme::light().error, AppTheme::light().primary);
        QCOMPARE(l.text, label);
        QCOMPARE(l.color.name(), colour);
    }

    void registrationChecks_data()
    {
        QTest::addColumn<QStringList>("fields"); // username, display name, e-mail, password, confirm
        QTest::addColumn<bool>("quotaFull");
        QTest::addColumn<QString>("expected"); // "" passes
        const QString fill = "请填写所有字段";
        const QStringList ok{"alice", "Alice", "a@b.cn", "secret1", "secret1"};
        // Copies the valid form and replaces one field. For a password that is too short or too
        // long this is not enough, since the confirmation would then differ too, so those rows
        // spell out both fields.
        auto with = [&](int i, const QString& v) { QStringList f = ok; f[i] = v; return f; };
        QTest::newRow("all good") << ok << false << "";
        QTest::newRow("blank username") << with(0, "   ") << false << fill;
        QTest::newRow("blank display name") << with(1, " ") << false << fill;
        QTest::newRow("blank e-mail") << with(2, "") << false << fill;
        QTest::newRow("empty password") << with(3, "") << false << fill;
        // Unlike the other fields the password is not trimmed: six spaces are not blank and just
        // reach the minimum length.
        QTest::newRow("spaces are a password") << (QStringList{"alice", "Alice", "a@b.cn", "      ", "      "}) << false << "";
        // Username, e-mail, password length and confirmation are all wrong here, and the username
        // is the one reported. The user sees one error at a time, in a fixed order.
        QTest::newRow("two-character username before the e-mail")
            << (QStringList{"ab", "A", "bad", "x", "y"}) << false << "用户名至少需要 3 个字符";
        // The text has six characters, but two after trimming, so the limit applies to what would
        // be sent.
        QTest::newRow("username trimmed before counting") << with(0, "  ab  ") << false << "用户名至少需要 3 个字符";
        QTest::newRow("username of 50") << with(0, QString(50, 'u')) << false << "";
        QTest::newRow("username of 51") << with(0, QString(51, 'u')) << false << "用户名不能超过 50 个字符";
        QTest::newRow("display name of 101") << with(1, QString(101, 'd')) << false << "显示名称不能超过 100 个字符";
        QTest::newRow("bad e-mail") << with(2, "a@b.c") << false << "请输入有效的邮箱地址";
        QTest::newRow("e-mail trimmed") << with(2, "  a@b.cn ") << false << "";
        QTest::newRow("password of 5") << (QStringList{"alice", "A", "a@b.cn", "12345", "12345"}) << false
                                       << "密码至少需要 6 个字符";
        QTest::newRow("password of 101") << (QStringList{"alice", "A", "a@b.cn", QString(101, 'p'), QString(101, 'p')})
                                         << false << "密码不能超过 100 个字符";
        QTest::newRow("password not trimmed for the comparison") << with(4, "secret1 ") << false << "两次输入的密码不一致";
        QTest::newRow("quota full last") << ok << true << "今日注册名额已满";
        // The quota is looked at last: with it full and the passwords different, the user is told
        // about the passwords.
        QTest::newRow("field errors before the quota") << with(4, "other") << true << "两次输入的密码不一致";
    }
    void registrationChecks()
    {
        QFETCH(QStringList, fields);
        QFETCH(bool, quotaFull);
        QFETCH(QString, expected);
        const RegistrationInput in{fields[0], fields[1], fields[2], fields[3], fields[4]};
        QCOMPARE(registrationError(in, quotaFull).value_or(QString()), expected);
    }

    void loginAndResetChecks()
    {
        // The result is the trimmed name to send, and nullopt means that nothing may be sent. The
        // e-mail check below works the other way round: it returns the error, and nullopt means
        // the address is fine.
        QCOMPARE(loginUsernameToSend("  bob ", "pw"), std::optional<QString>("bob"));
        QCOMPARE(loginUsernameToSend("   ", "pw"), std::nullopt);
        QCOMPARE(loginUsernameToSend("bob", ""), std::nullopt);
        QCOMPARE(loginUsernameToSend("bob", " "), std::optional<QString>("bob")); // the password is not trimmed
        QCOMPARE(forgotPasswordError("  "), std::optional<QString>("请输入邮箱地址"));
        QCOMPARE(forgotPasswordError("x@y"), std::optional<QString>("请输入有效的邮箱地址"));
        QCOMPARE(forgotPasswordError(" x@y.org "), std::nullopt);
    }

    void serverAddress_data()
    {
        QTest::addColumn<QString>("text");
        // The outcome goes through the table as a number, which saves registering the enum as a
        // meta type.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << "   " << int(ServerAddressCheck::Empty) << "";
        QTest::newRow("https origin, trimmed") << " https://chat.example.org:8443 " << int(ServerAddressCheck::Valid)
                                               << "https://chat.example.org:8443";
        QTest::newRow("loopback") << "https://127.0.0.1:5443" << int(ServerAddressCheck::Valid) << "https://127.0.0.1:5443";
        // A refused address is still returned in url, trimmed, so the caller must look at the
        // outcome before using it.
        QTest::newRow("http refused") << "http://chat.example.org" << int(ServerAddressCheck::Invalid)
                                      << "http://chat.example.org";
        QTest::newRow("no scheme") << "chat.example.org" << int(ServerAddressCheck::Invalid) << "chat.example.org";
        QTest::newRow("no host") << "https://" << int(ServerAddressCheck::Invalid) << "https://";
        // The scheme is compared without regard to case, but the text is kept as typed and not
        // rewritten in lower case.
        QTest::newRow("upper-case scheme") << "HTTPS://chat.example.org" << int(ServerAddressCheck::Valid)
                                           << "HTTPS://chat.example.org";
        QTest::newRow("space inside") << "https://chat example.org" << int(ServerAddressCheck::Invalid)
                                      << "https://chat example.org";
    }
    void serverAddress()
    {
        QFETCH(QString, text);
        QFETCH(int, outcome);
        QFETCH(QString, url);
        const auto c = checkServerAddress(text);
        QCOMPARE(int(c.outcome), outcome);
        QCOMPARE(c.url, url);
    }

    void quota_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("banner");
        QTest::newRow("places left") << QJsonObject{{"remaining", 12}, {"enabled", true}} << false << "今日剩余注册名额 12 个";
        QTest::newRow("none left although enabled") << QJsonObject{{"remaining", 0}, {"enabled", true}} << true
                                                    << "今日名额已满，明早8点刷新";
        // Either condition closes registration: five places are left, yet the switch is off, and
        // the banner is the same as for zero places.
        QTest::newRow("switched off") << QJsonObject{{"remaining", 5}, {"enabled", false}} << true
                                      << "今日名额已满，明早8点刷新";
        QTest::newRow("Pascal case") << QJsonObject{{"Remaining", 3}, {"Enabled", true}} << false << "今日剩余注册名额 3 个";
        // A missing number counts as zero and closes registration. This differs from a quota for
        // which no answer has arrived, which stays open and shows no banner, as the test checks
        // with a default object.
        QTest::newRow("remaining absent counts as none") << QJsonObject{{"enabled", true}} << true
                                                         << "今日名额已满，明早8点刷新";
    }
    void quota()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, full);
        QFETCH(QString, banner);
        const auto q = RegistrationQuota::fromJson(answer);
        QCOMPARE(q.isFull(), full);
        QCOMPARE(q.bannerText(), banner);
        QVERIFY(!RegistrationQuota{}.isFull()); // open until the answer arrives
        QCOMPARE(RegistrationQuota{}.bannerText(), QString());
    }

    // ---- Screen holders -----------------------------------------------------------------------

    void loginFormSendsOnlyFilledForms()
    {
        lvtest::TempPreferences prefs;
        FakeApi api;
        RecordingHub hub;
        AuthNotifier auth(&api, &hub);
        settle();
        ServerOrigin origin;
        LoginForm form(&api, &auth, &origin);
        // Drops what the notifier asked for while it started, so that the list holds the calls of
        // the form alone.
        api.calls.clear();
        QVERIFY(!form.submit("  ", "pw"));
        QVERIFY(!form.submit("bob", ""));
        settle();
        QVERIFY(api.calls.isEmpty());

        api.loginAnswer = FakeApi::sessionJson();
        QVERIFY(form.submit(" bob ", " pw "));
        QTRY_COMPARE(auth.state().status, AuthStatus::authenticated);
        // The two spaces before "pw" are the separator and the password's own first space: the
        // name is trimmed, the password is not. The first entry is checked because saving the
        // token and other calls may follow the login.
        QCOMPARE(api.calls.first(), QStringLiteral("login bob  pw "));

        // A late first-frame call after the sign-in keeps the new token.
        form.opened();
        settle();
        QCOMPARE(api.token, std::optional<QString>("tok-1"));
        lvtest::await(auth.logout());
        // Puts a token back behind the notifier's back. Opened while signed out, the form deletes
        // it; a few lines above, the same call while signed in had to leave "tok-1" alone.
        api.token = QStringLiteral("left-over");
        form.opened();
        settle();
        QCOMPARE(api.calls.last(), QStringLiteral("deleteToken"));
        QCOMPARE(api.token, std::nullopt);
    }

    void loginFormActivationHintOncePerSubmit()
    {
        lvtest::TempPreferences prefs;
        FakeApi api;
        RecordingHub hub;
        AuthNotifier auth(&api, &hub);
        settle();
        ServerOrigin origin;
        LoginForm form(&api, &auth, &origin);
        QSignalSpy messages(&form, &LoginForm::message);
        api.loginAnswer = FakeApi::sessionJson(true);
        form.submit("bob", "pw");
        QTRY_VERIFY(auth.state().loginExtras.activationRequired);
        settle();
        // Later changes of the state keep the hint set but do not repeat the message.
        emit auth.stateChanged();
        emit auth.stateChanged();
        QCOMPARE(messagesOf(messages), QStringList{"请在24小时内完成邮箱激活 (5000)"});
        // A new submit makes the hint due again, so the same answer brings a second message.
        form.submit("bob", "pw");
        QTRY_COMPARE(messages.count(), 2);
    }

    void loginFormFrozenAccount()
    {
        lvtest::TempPreferences prefs;
        FakeApi api;
        RecordingHub hub;
        AuthNotifier auth(&api, &hub);
        settle();
        ServerOrigin origin;
        LoginForm form(&api, &auth, &origin);
        QSignalSpy frozen(&form, &LoginForm::frozenDialogRequested);
        QSignalSpy messages(&form, &LoginForm::message);
        // The status and the code in the body together mark a frozen account, and the address for
        // the resend dialog comes from the same body.
        api.failLogin = FakeApi::http(403, QJsonObject{{"error", "ACCOUNT_FROZEN"}, {"email", "bob@x.org"}});
        form.submit("bob", "pw");
        QTRY_COMPARE(frozen.count(), 1);
        QCOMPARE(frozen.first().at(0).toString(), QStringLiteral("bob@x.org"));
        emit auth.stateChanged();
        QCOMPARE(frozen.count(), 1);
        // The dialog takes the place of the error line, so this failure must leave the line empty.
        QCOMPARE(auth.errorText(), QString());

        // The resend dialog: an empty address keeps it open; a sent one closes it.
        QVERIFY(!form.resendActivation("   "));
        QVERIFY(form.resendActivation(" bob@x.org "));
        // The first send has to finish before the failure is scripted; otherwise it could run into
        // that failure as well, and the messages would not come as success and then failure.
        QTRY_COMPARE(messages.count(), 1);
        QCOMPARE(api.calls.last(), QStringLiteral("resendActivation bob@x.org"));
        api.failResend = FakeApi::unreachable();
        // The return value tells that sending has started, not that it worked. An unreachable
        // server therefore still gives true, and the failure arrives later as a message.
        QVERIFY(form.resendActivation("bob@x.org"));
        QTRY_COMPARE(messages.count(), 2);
        QCOMPARE(messagesOf(messages),
                 (QStringList{"激活邮件已重新发送，请在24小时内完成激活 (4000)", "发送失败，请稍后再试 (3000)"}));
    }

    void loginFormServerSheet()
    {
        lvtest::TempPreferences prefs;
        FakeApi api;
        RecordingHub hub;
        AuthNotifier auth(&api, &hub);
        ServerOrigin origin;
        LoginForm form(&api, &auth, &origin);
        QSignalSpy messages(&form, &LoginForm::message);
        QCOMPARE(form.serverLine(), QStringLiteral("当前地址：") + AppConstants::defaultServerUrl());

        // An empty field is refused without a message, while an invalid address is refused with
        // one. In both cases the current server stays in use.
        QVERIFY(!form.saveServer("  "));
        QCOMPARE(messages.count(), 0);
        QVERIFY(!form.saveServer("http://chat.example.org"));
        QCOMPARE(origin.url(), AppConstants::defaultServerUrl());
        QVERIFY(form.saveServer(" https://chat.example.org:8443 "));
        QCOMPARE(origin.url(), QStringLiteral("https://chat.example.org:8443"));
        QCOMPARE(Preferences::getString("custom_server_url"), std::optional<QString>("https://chat.example.org:8443"));
        form.restoreDefaultServer();
        QCOMPARE(origin.url(), AppConstants::defaultServerUrl());
        // Restoring removes the stored entry instead of writing the default into it, so a default
        // that changes later would take effect.
        QVERIFY(!Preferences::contains("custom_server_url"));
        QCOMPARE(messagesOf(messages), (QStringList{"地址无效，请输入合法的 HTTPS 地址 (4000)", "服务器地址已保存 (4000)",
                                                    "已恢复默认服务器地址 (4000)"}));
    }

    void registerFormQuotaAndSubmit()
    {
        lvtest::TempPreferences prefs;
        FakeApi api;
        RecordingHub hub;
        AuthNotifier auth(&api, &hub);
        settle();
        RegisterForm form(&api, &auth);
        QSignalSpy messages(&form, &RegisterForm::message);
        QSignalSpy success(&form, &RegisterForm::successDialogRequested);
        QCOMPARE(form.buttonText(), QStringLiteral("注册"));

        api.quotaAnswer = QJsonObject{{"remaining", 0}, {"enabled", true}};
        form.opened();
        QTRY_VERIFY(form.quotaLoaded());
        QVERIFY(form.quotaFull());
        QCOMPARE(form.buttonText(), QStringLiteral("名额已满"));
        QCOMPARE(form.bannerIcon(), QStringLiteral("block"));
        QCOMPARE(form.bannerColor(), AppTheme::light().error);

        api.calls.clear();
        // With the quota full, a form with a field error still reports the field, and a correct
        // form reports the quota. Neither may reach the server, which the empty call list
        // confirms.
        QVERIFY(!form.submit("ab", "A", "bad", "x", "x"));
        QVERIFY(!form.submit("alice", "Alice", "a@b.cn", "secret1", "secret1"));
        QCOMPARE(messagesOf(messages), (QStringList{"用户名至少需要 3 个字符 (4000)", "今日注册名额已满 (4000)"}));
        settle();
        QVERIFY(api.calls.isEmpty());

        // The strength meter follows the password field.
        QVERIFY(!form.strengthVisible());
        form.passwordEdited("Abcdefghij1");
        QVERIFY(form.strengthVisible());
        QCOMPARE(form.strengthText(), QStringLiteral("强"));

        // Places again: a failed registration opens no dialog, a successful one opens it once.
        api.quotaAnswer = QJsonObject{{"remaining", 4}};
        form.opened();
        // Waiting for quotaLoaded() would be no use here, since it is already true from the first
        // answer. The old, full quota stays until the new answer replaces it.
        QTRY_VERIFY(!form.quotaFull());
        QCOMPARE(form.bannerText(), QStringLiteral("今日剩余注册名额 4 个"));
        // The fake uses this one failure for signing in and for registering, so it applies to the
        // submit below.
        api.failLogin = FakeApi::http(409);
        QVERIFY(form.submit(" alice ", " Alice ", " a@b.cn ", "secret1", "secret1"));
        QTRY_COMPARE(auth.errorText(), QStringLiteral("用户名或邮箱已被使用"));
        // The three text fields are trimmed before sending. The entry also shows their order in
        // the request.
        QCOMPARE(api.calls.last(), QStringLiteral("register alice|Alice|a@b.cn|secret1"));
        QCOMPARE(success.count(), 0);

        api.failLogin.reset();
        api.loginAnswer = FakeApi::sessionJson();
        form.submit("alice", "Alice", "a@b.cn", "secret1", "secret1");
        QTRY_COMPARE(success.count(), 1);
        // Submitting again after the success must not open the dialog a second time; settle()
        // below gives a late signal the chance to show itself.
        form.submit("alice", "Alice", "a@b.cn", "secret1", "secret1");
        QTRY_COMPARE(auth.state().isLoading, false);
        settle();
        QCOMPARE(success.count(), 1);
    }

    void registerFormQuotaFailureKeepsRegistrationOpen()
    {
        lvtest::TempPreferences prefs;
        FakeApi api;
        RecordingHub hub;
        AuthNotifier auth(&api, &hub);
        RegisterForm form(&api, &auth);
        api.failQuota = FakeApi::unreachable();
        form.opened();
        // Nothing changes that could be waited for, so the loop is simply run. A failed lookup
        // counts as no answer: no banner, and the button stays usable.
        settle();
        QVERIFY(!form.quotaLoaded());
        QVERIFY(!form.quotaFull());
        QCOMPARE(form.bannerText(), QString());
        QCOMPARE(form.buttonText(), QStringLiteral("注册"));
    }

    // One error line per screen: the sign-in page's last error does not show on the registration
    // page, nor the other way round.
    void formsStartWithoutTheOtherFormsError()
    {
        lvtest::TempPreferences prefs;
        FakeApi api;
        RecordingHub hub;
        AuthNotifier auth(&api, &hub);
        settle();
        ServerOrigin origin;
        // Both forms work on the same notifier, and the error line belongs to it. That is why
        // opening one form has to clear what the other one left.
        LoginForm login(&api, &auth, &origin);
        RegisterForm registration(&api, &auth);

        api.quotaAnswer = QJsonObject{{"remaining", 5}};
        api.failLogin = FakeApi::http(409);
        QVERIFY(login.submit("bob", "pw"));
        QTRY_VERIFY(auth.hasError());
        registration.opened();
        // Checked without running the event loop: opened() clears the error at once and not when
        // the quota arrives. The check after the quota has loaded makes sure that it does not come
        // back.
        QVERIFY(!auth.hasError());
        QTRY_VERIFY(registration.quotaLoaded());
        QCOMPARE(auth.errorText(), QString());

        QVERIFY(registration.submit("alice", "Alice", "a@b.cn", "secret1", "secret1"));
        QTRY_COMPARE(auth.errorText(), QStringLiteral("用户名或邮箱已被使用"));
        login.opened();
        QVERIFY(!auth.hasError());
    }

    void forgotPasswordForm()
    {
        FakeApi api;
        ForgotPasswordForm form(&api);
        QSignalSpy messages(&form, &ForgotPasswordForm::message);
        QVERIFY(!form.submit("  "));
        QVERIFY(!form.submit("a@b.c"));
        QCOMPARE(messagesOf(messages), (QStringList{"请输入邮箱地址 (4000)", "请输入有效的邮箱地址 (4000)"}));
        QVERIFY(!form.confirmed());

        api.failForgot = FakeApi::unreachable();
        // Keeps the running flag as it is at each change signal. The expected list, true and then
        // false, means exactly two signals: one at the start and one at the end.
        QList<bool> running;
        connect(&form, &ForgotPasswordForm::changed, this, [&] { running << form.running(); });
        QVERIFY(form.submit(" a@b.cn "));
        // The confirmation appears although the request failed, so the page looks the same whether
        // or not the server could be reached.
        QTRY_VERIFY(form.confirmed());
        QCOMPARE(running, (QList<bool>{true, false}));
        QVERIFY(!form.running());
        // The two refused submits left no call behind, and the accepted one sent the trimmed
        // address once.
        QCOMPARE(api.calls, QStringList{"forgotPassword a@b.cn"});
    }
};

// Runs the tests with a core application and no window system. The event loop it provides is what
// settle() and the QTRY macros depend on.
QTEST_GUILESS_MAIN(TstAppShell)
#include "tst_app_shell.moc"
