#pragma once
// The short message at the bottom of the window: one at a time, a newer one replaces the shown
// one, and each hides after its own duration (about 4 seconds unless the caller says otherwise).

#include <QObject>

namespace lv {

class Timer;

class ShortMessages : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
public:
    static constexpr int kDefaultMs = 4000;

    explicit ShortMessages(QObject* parent = nullptr);

    Q_INVOKABLE void show(const QString& text, int durationMs = kDefaultMs);
    Q_INVOKABLE void hide();

    QString text() const { return m_text; }
    bool visible() const { return m_visible; }

signals:
    void changed();

private:
    Timer* m_timer;
    QString m_text;
    bool m_visible = false;
};

} // namespace lv
