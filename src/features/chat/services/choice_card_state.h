#pragma once
// The state of one choice card: it walks the user through the questions of one set, one at a
// time, and hands each answer to its owner (answered(text, isLast)). A skip is final; once every
// question is answered the card shows the answers and can start over ("重新选择"), which sends
// the new answers again.

#include "features/chat/models/choice_question.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>

namespace lv {

class ChoiceCardState : public QObject {
    Q_OBJECT
    // "asking", "answered" or "skipped".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(bool valid READ isValid NOTIFY changed)
    Q_PROPERTY(int questionCount READ questionCount NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(QString header READ header NOTIFY changed)
    Q_PROPERTY(bool multiSelect READ multiSelect NOTIFY changed)
    // The question's title when the set has more than one question ("" otherwise).
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString prompt READ prompt NOTIFY changed)
    // One map per option: text, description, hasDescription, selected.
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)
    Q_PROPERTY(bool freeTextOpen READ freeTextOpen NOTIFY changed)
    Q_PROPERTY(QString freeText READ freeText WRITE setFreeText NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY changed)
    // "已提交选择：" and the answers joined with "；".
    Q_PROPERTY(QString answeredText READ answeredText NOTIFY changed)
public:
    explicit ChoiceCardState(QObject* parent = nullptr);
    ChoiceCardState(ChoiceQuestionSet set, QObject* parent = nullptr);

    // Starts over with another set (nothing selected, nothing answered).
    void setQuestionSet(std::optional<ChoiceQuestionSet> set);
    const std::optional<ChoiceQuestionSet>& questionSet() const { return m_set; }

    QString view() const;
    bool isValid() const { return m_set.has_value(); }
    int questionCount() const { return m_set ? int(m_set->questions().size()) : 0; }
    int currentIndex() const { return m_index; }
    QString header() const;
    bool multiSelect() const;
    QString title() const;
    QString prompt() const;
    QVariantList options() const;
    bool freeTextOpen() const { return m_freeTextOpen; }
    QString freeText() const { return m_freeText; }
    void setFreeText(const QString& text);
    bool canSubmit() const;
    QString submitLabel() const;
    QString answeredText() const;
    const QStringList& answers() const { return m_answers; }
    bool isSkipped() const { return m_skipped; }

    // Taps the option at index: the only selection (single choice) or toggled (multiple choice).
    Q_INVOKABLE void tapOption(int index);
    // "＋ 其他答案": shows the free-text field and clears the option selection.
    Q_INVOKABLE void openFreeText();
    // Sends the current answer (nothing without a selection) and moves on.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void skip();
    // "重新选择": back to the first question with nothing selected or answered.
    Q_INVOKABLE void reselect();

signals:
    void changed();
    void answered(const QString& text, bool isLast);
    void skipped();

private:
    const ChoiceQuestion* current() const;
    void clearSelection();

    std::optional<ChoiceQuestionSet> m_set;
    int m_index = 0;
    QSet<QString> m_selected;
    QStringList m_answers;
    bool m_skipped = false;
    bool m_freeTextOpen = false;
    QString m_freeText;
};

} // namespace lv
