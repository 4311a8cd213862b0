#pragma once
// TodoSettingsForm: the state and steps of the authorisation settings sheet. The mode chosen (none
// until the user picks a card; the mode in effect counts as chosen until then) and saving it.

#include "features/todo/models/todo_task.h"
#include "features/todo/providers/todo_settings_provider.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace lv {

class TodoSettingsNotifier;

class TodoSettingsForm : public QObject {
    Q_OBJECT
    // The wire value of the selected card.
    Q_PROPERTY(int selected READ selected NOTIFY selectedChanged)
    // [{value, name, description, isDefault}] in card order.
    Q_PROPERTY(QVariantList options READ options CONSTANT)
    // "当前生效：{name}（{short}）" for the selected mode.
    Q_PROPERTY(QString summary READ summary NOTIFY selectedChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
public:
    explicit TodoSettingsForm(QObject* parent = nullptr);
    void setSettings(TodoSettingsNotifier* settings);

    int selected() const;
    QVariantList options() const;
    QString summary() const;
    bool saving() const { return m_saving; }

    Q_INVOKABLE void select(int value);
    // The sheet opens again: no card chosen (the mode in effect counts as chosen).
    Q_INVOKABLE void reset();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void save();
    QCoro::Task<> _save();

signals:
    void selectedChanged();
    void savingChanged();
    void closeRequested();
    // A short message for the window; error: a failure, shown on the error colour.
    void message(const QString& text, int durationMs, bool error);

private:
    QPointer<TodoSettingsNotifier> m_settings;
    std::optional<TodoAuthMode> m_selected;
    bool m_saving = false;
};

} // namespace lv
