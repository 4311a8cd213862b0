// The colours of both themes read on what they are drawn on. A table names every text colour with
// the backgrounds it meets in the views (the surface, the page, its own tinted band) and the ratio
// it needs; it reads the themes themselves, so a colour changed later that falls below its ratio
// fails here.

#include "providers/theme_provider.h"
#include "shared/contrast.h"
#include "shared/theme.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace lv;

namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

struct Pair {
    const char* name;
    QColor AppTheme::*text;
    // The colour whose tint the text may sit on (a badge or button band), if any.
    QColor (*band)(const AppTheme&);
    double minimum;
    // The colour whose hue the text keeps, if any.
    QColor (*hueOf)(const AppTheme&);
};

QColor success(const AppTheme&) { return AppColors::success(); }
QColor warning(const AppTheme&) { return AppColors::warning(); }
QColor caution(const AppTheme&) { return AppColors::caution(); }
QColor neutral(const AppTheme&) { return AppColors::neutral(); }
QColor error(const AppTheme& t) { return t.error; }
QColor primary(const AppTheme& t) { return t.primary; }

// Every text colour of the theme with what it is drawn on.
const Pair kPairs[] = {
    {"onSurface", &AppTheme::onSurface, nullptr, contrast::kTextMinimum, nullptr},
    {"secondaryText", &AppTheme::secondaryText, nullptr, contrast::kTextMinimum, nullptr},
    {"successText", &AppTheme::successText, success, contrast::kTextMinimum, success},
    {"warningText", &AppTheme::warningText, warning, contrast::kTextMinimum, warning},
    {"errorText", &AppTheme::errorText, error, contrast::kTextMinimum, error},
    {"cautionText", &AppTheme::cautionText, caution, contrast::kTextMinimum, caution},
    {"accentText", &AppTheme::accentText, primary, contrast::kTextMinimum, primary},
    {"neutralText", &AppTheme::neutralText, neutral, contrast::kTextMinimum, neutral},
};

double hueDistance(const QColor& a, const QColor& b)
{
    const double d = std::abs(a.toHsl().hslHueF() - b.toHsl().hslHueF()) * 360.0;
    return std::min(d, 360.0 - d);
}

} // namespace

class TstTheme : public QObject {
    Q_OBJECT

private slots:
    void arithmetic_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("expected");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same colour") << QColor(0x5E, 0x6F, 0xFF) << QColor(0x5E, 0x6F, 0xFF) << 1.0;
        QTest::newRow("order does not matter") << QColor(Qt::white) << QColor(0x76, 0x76, 0x76) << 4.54;
        QTest::newRow("grey just below body text") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
        QTest::newRow("success green on white") << QColor(0x06, 0xD6, 0xA0) << QColor(Qt::white) << 1.89;
    }
    void arithmetic()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, expected);
        QVERIFY2(std::abs(contrast::ratio(a, b) - expected) < 0.01,
                 qPrintable(s("ratio %1, expected %2").arg(contrast::ratio(a, b)).arg(expected)));
    }

    void tintOverBackground()
    {
        // 10 % amber over white is the activity strip's band.
        const QColor band = contrast::over(AppColors::warning(), 0.1, Qt::white);
        QCOMPARE(band.name(), s("#fef5e7"));
        QCOMPARE(contrast::over(Qt::black, 0.0, Qt::white).name(), s("#ffffff"));
        QCOMPARE(contrast::over(Qt::black, 1.0, Qt::white).name(), s("#000000"));
    }

    void textOnItsBackgrounds_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("pair");
        for (const bool dark : {false, true})
            for (int i = 0; i < int(std::size(kPairs)); ++i)
                QTest::newRow(qPrintable(s("%1 %2").arg(dark ? s("dark") : s("light"), s(kPairs[i].name))))
                    << dark << i;
    }
    void textOnItsBackgrounds()
    {
        QFETCH(bool, dark);
        QFETCH(int, pair);
        const AppTheme& t = dark ? AppTheme::dark() : AppTheme::light();
        const Pair& p = kPairs[pair];
        const QColor text = t.*p.text;
        QList<std::pair<QString, QColor>> grounds{{s("surface"), t.surface}, {s("page"), t.background}};
        if (p.band) {
            // Bands are drawn at 10 to 22 % of their colour; the strongest is the hardest to read on.
            grounds.append({s("band on surface"), contrast::over(p.band(t), 0.22, t.surface)});
            grounds.append({s("band on page"), contrast::over(p.band(t), 0.22, t.background)});
        }
        for (const auto& [where, ground] : grounds) {
            const double r = contrast::ratio(text, ground);
            QVERIFY2(r >= p.minimum, qPrintable(s("%1 %2 on %3 %4: %5:1, needs %6:1")
                                                    .arg(s(p.name), text.name(), where, ground.name())
                                                    .arg(r, 0, 'f', 2)
                                                    .arg(p.minimum)));
        }
        if (p.hueOf)
            QVERIFY2(hueDistance(text, p.hueOf(t)) <= 3.0,
                     qPrintable(s("%1 %2 strays from the hue of %3").arg(s(p.name), text.name(), p.hueOf(t).name())));
    }

    // Colours drawn on a fill rather than on the page.
    void textOnFills_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<double>("minimum");
        for (const bool dark : {false, true}) {
            const AppTheme& t = dark ? AppTheme::dark() : AppTheme::light();
            const QString theme = dark ? s("dark") : s("light");
            // The floating add buttons and filled buttons: icons and bold labels on the accent.
            QTest::newRow(qPrintable(theme + s(" onPrimary on primary"))) << t.onPrimary << t.primary << contrast::kLargeMinimum;
            QTest::newRow(qPrintable(theme + s(" tooltip"))) << t.tooltipText << t.tooltipBackground << contrast::kTextMinimum;
            // A tooltip is drawn at 90 % over whatever lies under it.
            QTest::newRow(qPrintable(theme + s(" tooltip over the page")))
                << t.tooltipText << contrast::over(t.tooltipBackground, 0.9, t.background) << contrast::kTextMinimum;
        }
    }
    void textOnFills()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, fill);
        QFETCH(double, minimum);
        const double r = contrast::ratio(text, fill);
        QVERIFY2(r >= minimum, qPrintable(s("%1 on %2: %3:1, needs %4:1").arg(text.name(), fill.name()).arg(r, 0, 'f', 2).arg(minimum)));
    }

    void textToneOfAStatusColour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("tone");
        QTest::addColumn<QColor>("expected"); // invalid: any colour of the tone's hue that reads
        for (const bool dark : {false, true}) {
            const AppTheme& t = dark ? AppTheme::dark() : AppTheme::light();
            const QString theme = dark ? s("dark ") : s("light ");
            QTest::newRow(qPrintable(theme + s("ready green"))) << dark << AppColors::success() << t.successText;
            QTest::newRow(qPrintable(theme + s("amber"))) << dark << AppColors::warning() << t.warningText;
            QTest::newRow(qPrintable(theme + s("grey"))) << dark << AppColors::neutral() << t.neutralText;
            QTest::newRow(qPrintable(theme + s("accent"))) << dark << QColor(0x5E, 0x6F, 0xFF) << t.accentText;
            // Colours the theme does not name: the archive's direction badges, an orange.
            QTest::newRow(qPrintable(theme + s("badge green"))) << dark << QColor(0x10, 0xB9, 0x81) << QColor();
            QTest::newRow(qPrintable(theme + s("badge blue"))) << dark << QColor(0x3B, 0x82, 0xF6) << QColor();
            QTest::newRow(qPrintable(theme + s("deep orange"))) << dark << QColor(0xFF, 0x98, 0x00) << QColor();
        }
    }
    void textToneOfAStatusColour()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, tone);
        QFETCH(QColor, expected);
        ThemeNotifier theme(nullptr, false);
        const QColor text = theme.textTone(tone, dark);
        if (expected.isValid()) {
            QCOMPARE(text.name(), expected.name());
            return;
        }
        const AppTheme& t = dark ? AppTheme::dark() : AppTheme::light();
        for (const QColor& ground : {t.surface, t.background, contrast::over(tone, 0.22, t.surface)})
            QVERIFY2(contrast::ratio(text, ground) >= contrast::kTextMinimum,
                     qPrintable(s("%1 from %2 on %3").arg(text.name(), tone.name(), ground.name())));
        QVERIFY(hueDistance(text, tone) <= 3.0);
    }

    // The window keeps a picture of the old look when the look changes, and only then.
    void changeOfLookIsAnnounced()
    {
        lvtest::TempPreferences prefs;
        ThemeNotifier theme(nullptr, false);
        QList<bool> darkWhenAnnounced;
        connect(&theme, &ThemeNotifier::aboutToChange, &theme, [&] { darkWhenAnnounced.append(theme.isDark()); });
        QSignalSpy changed(&theme, &ThemeNotifier::changed);

        theme.setThemeMode(ThemeModeOption::system); // the system is light: same look
        QCOMPARE(darkWhenAnnounced, QList<bool>{});
        QCOMPARE(changed.count(), 1);
        theme.setSystemDark(true); // following the system into the dark
        QCOMPARE(darkWhenAnnounced, QList<bool>{false});
        theme.setThemeMode(ThemeModeOption::dark); // already dark
        QCOMPARE(darkWhenAnnounced, QList<bool>{false});
        theme.previewThemeMode(ThemeModeOption::light);
        QCOMPARE(darkWhenAnnounced, (QList<bool>{false, true}));
        QVERIFY(!theme.isDark());
        theme.previewThemeMode(ThemeModeOption::light);
        QCOMPARE(darkWhenAnnounced.size(), 2);
        QCOMPARE(changed.count(), 4);
    }
};

QTEST_GUILESS_MAIN(TstTheme)
#include "tst_theme.moc"
