// The look of the real window on the offscreen platform: a change between light and dark never
// shows a frame in which some items have the old colours and others the new; and the emoji of the
// views' labels ("📢 新议题", "🔧") are drawn from the colour emoji font, not as empty boxes.

#include "../../unit/app/fake_api.h"
#include "app/app_container.h"
#include "app/main_shell.h"
#include "providers/theme_provider.h"
#include "shared/contrast.h"
#include "quiet_hub.h"
#include "test_env.h"
#include "ui_harness.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QGlyphRun>
#include <QQuickStyle>
#include <QRawFont>
#include <QTextLayout>
#include <QTest>

using namespace lv;
using lvtest::UiHarness;

namespace {

QString s(const char* t) { return QString::fromUtf8(t); }

struct App {
    lvtest::TempPreferences prefs;
    lvtest::AccountsFakeApi api;
    lvtest::QuietHub hub;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    App()
    {
        api.token = s("stored-token");
        api.answerEmptyShell();
        container = std::make_unique<AppContainer>(AppContainer::Overrides{.api = &api, .hub = &hub});
        ui = std::make_unique<UiHarness>(*container);
        ui->window->resize(1000, 700);
    }
    ~App()
    {
        ui.reset();
        container.reset();
    }
    QImage frame() const
    {
        QCoreApplication::processEvents();
        return ui->window->grabWindow().convertToFormat(QImage::Format_RGB32);
    }
};

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 4 && std::abs(qGreen(a) - qGreen(b)) <= 4 && std::abs(qBlue(a) - qBlue(b)) <= 4;
}

// The points of a grid over the picture at which before and after differ.
QList<QPoint> changedPoints(const QImage& before, const QImage& after, int step = 12)
{
    QList<QPoint> points;
    for (int y = step / 3; y < before.height(); y += step)
        for (int x = step / 3; x < before.width(); x += step)
            if (!near(before.pixel(x, y), after.pixel(x, y)))
                points.append(QPoint(x, y));
    return points;
}

// How many of the points show the picture's colour.
int matching(const QImage& frame, const QImage& picture, const QList<QPoint>& points)
{
    return int(std::count_if(points.begin(), points.end(), [&](const QPoint& p) { return near(frame.pixel(p), picture.pixel(p)); }));
}

} // namespace

class TstUiTheme : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // The frame right after the switch is all old look; once the fade is over it is all new; in
    // between every changed point is on its way at the same pace.
    void switchingThemeShowsOneLookPerFrame_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("agents") << int(MainShellState::Agents);
        QTest::newRow("profile") << int(MainShellState::Profile);
    }
    void switchingThemeShowsOneLookPerFrame()
    {
        QFETCH(int, tab);
        App app;
        QTRY_COMPARE(app.ui->topScreen(), s("mainShell"));
        auto* shell = app.ui->window->findChild<MainShellState*>();
        QVERIFY(shell);
        shell->selectTab(MainShellState::Tab(tab));
        QTest::qWait(400);
        const QImage light = app.frame();

        app.container->theme()->previewThemeMode(ThemeModeOption::dark);
        const QImage first = app.frame();
        QTest::qWait(app.container->theme()->animationMs() / 2);
        const QImage middle = app.frame();
        QTRY_VERIFY(!app.ui->find(QStringLiteral("themeTransition"))->isVisible());
        QTest::qWait(50);
        const QImage dark = app.frame();

        const QList<QPoint> changed = changedPoints(light, dark);
        QVERIFY2(changed.size() > 100, "the two themes look alike");
        const int old = matching(first, light, changed);
        QVERIFY2(old == changed.size(), qPrintable(s("first frame after the switch: %1 of %2 changing points show the old "
                                                     "look, %3 the new")
                                                       .arg(old)
                                                       .arg(changed.size())
                                                       .arg(matching(first, dark, changed))));
        // Halfway, every point that changes much is on its way: none has arrived, none stays.
        QList<QPoint> strong;
        for (const QPoint& p : changed) {
            const QRgb a = light.pixel(p), b = dark.pixel(p);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 90)
                strong.append(p);
        }
        QVERIFY(strong.size() > 50);
        QVERIFY2(matching(middle, dark, strong) == 0 && matching(middle, light, strong) == 0,
                 qPrintable(s("halfway: %1 points old, %2 new of %3").arg(matching(middle, light, strong)).arg(matching(middle, dark, strong)).arg(strong.size())));

        // And back to light the same way.
        app.container->theme()->previewThemeMode(ThemeModeOption::light);
        QCOMPARE(matching(app.frame(), dark, changed), changed.size());
        QTRY_VERIFY(!app.ui->find(QStringLiteral("themeTransition"))->isVisible());
    }

    // The shared tooltip of every control: its text reads on its ground in both themes.
    void tooltipsRead()
    {
        App app;
        QTRY_COMPARE(app.ui->topScreen(), s("mainShell"));
        QQmlComponent component(qmlEngine(app.ui->window));
        component.setData("import QtQuick\nimport QtQuick.Controls\n"
                          "Item { width: 100; height: 40\n"
                          "  function showTip() { ToolTip.show(\"删除会议\") }\n"
                          "  function textColor() { return ToolTip.toolTip.contentItem.color }\n"
                          "  function groundColor() { return ToolTip.toolTip.background.color }\n"
                          "  function groundOpacity() { return ToolTip.toolTip.background.opacity } }",
                          QUrl(s("qrc:/test/Tip.qml")));
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(item, qPrintable(component.errorString()));
        item->setParentItem(app.ui->window->contentItem());
        // Shown over an item of the window, the tooltip takes the window's style settings.
        QMetaObject::invokeMethod(item.get(), "showTip");
        const auto colour = [&](const char* function) {
            QVariant v;
            QMetaObject::invokeMethod(item.get(), function, Q_RETURN_ARG(QVariant, v));
            return v.value<QColor>();
        };
        for (const bool dark : {false, true}) {
            app.container->theme()->previewThemeMode(dark ? ThemeModeOption::dark : ThemeModeOption::light);
            QVariant opacity;
            QMetaObject::invokeMethod(item.get(), "groundOpacity", Q_RETURN_ARG(QVariant, opacity));
            // The ground is drawn translucent over the page.
            const QColor ground = contrast::over(colour("groundColor"), opacity.toReal(), app.container->theme()->background());
            const double r = contrast::ratio(colour("textColor"), ground);
            QVERIFY2(r >= contrast::kTextMinimum, qPrintable(s("%1 theme: tooltip %2 on %3 is %4:1")
                                                                 .arg(dark ? s("dark") : s("light"), colour("textColor").name(), ground.name())
                                                                 .arg(r, 0, 'f', 2)));
        }
    }

    // The loudspeaker of a new topic and the wrench of a tool call: the font fallback of a view's
    // label takes them from the colour emoji font, and they are drawn (unlike a character no font
    // has, which comes out as an empty box or nothing).
    void emojiComeFromTheEmojiFont_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("new topic notice") << s("📢 新议题");
        QTest::newRow("tool call label") << s("🔧 工具调用");
    }
    void emojiComeFromTheEmojiFont()
    {
        QFETCH(QString, text);
        App app;
        QTRY_COMPARE(app.ui->topScreen(), s("mainShell"));
        QQmlComponent component(qmlEngine(app.ui->window));
        component.setData("import QtQuick\nimport QtQuick.Controls\n"
                          "Rectangle { width: 200; height: 40; color: \"white\"\n"
                          "  property alias text: label.text\n"
                          "  property alias font: label.font\n"
                          "  Label { id: label; x: 10; y: 10; color: \"#202020\"; font.pixelSize: 13 } }",
                          QUrl(s("qrc:/test/Emoji.qml")));
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(item, qPrintable(component.errorString()));
        item->setParentItem(app.ui->window->contentItem());
        item->setZ(1e6);

        // The family the label's font falls back to for the first character.
        QTextLayout layout(text.left(2), item->property("font").value<QFont>());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        QCOMPARE(runs.first().rawFont().familyName(), s("Noto Color Emoji"));

        // Drawn: the picture differs from that of a character no font has.
        item->setProperty("text", text);
        QTest::qWait(50);
        const QImage shown = app.frame().copy(QRect(0, 0, 200, 40));
        item->setProperty("text", QString(QChar(0xE000)) + text.mid(2));
        QTest::qWait(50);
        const QImage missing = app.frame().copy(QRect(0, 0, 200, 40));
        QVERIFY2(changedPoints(shown, missing, 1).size() > 20, "the emoji is drawn like a missing character");
    }
};

QTEST_MAIN(TstUiTheme)
#include "tst_ui_theme.moc"
