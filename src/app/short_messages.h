#pragma once
// The short message at the bottom of the window: one at a time, a newer one replaces the shown
// one, and each hides after its own duration (about 4 seconds unless the caller says otherwise).
// A message is plain (info) or a failure (error, drawn on the error colour).

#include <QObject>

namespace lv {

class Timer;

class ShortMessages : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    // "info" or "error".
    Q_PROPERTY(QString kind READ kindName NOTIFY changed)
    Q_PROPERTY(bool isError READ isError NOTIFY changed)
public:
    static constexpr int kDefaultMs = 4000;
    enum class Kind { Info, Error };

    explicit ShortMessages(QObject* parent = nullptr);

    // A plain message.
    Q_INVOKABLE void show(const QString& text, int durationMs = kDefaultMs);
    // A failure, on the error colour.
    Q_INVOKABLE void showError(const QString& text, int durationMs = kDefaultMs);
    void showKind(const QString& text, int durationMs, Kind kind);
    Q_INVOKABLE void hide();

    QString text() const { return m_text; }
    bool visible() const { return m_visible; }
    Kind kind() const { return m_kind; }
    QString kindName() const { return m_kind == Kind::Error ? QStringLiteral("error") : QStringLiteral("info"); }
    bool isError() const { return m_kind == Kind::Error; }

signals:
    void changed();

private:
    Timer* m_timer;
    QString m_text;
    Kind m_kind = Kind::Info;
    bool m_visible = false;
};

} // namespace lv
