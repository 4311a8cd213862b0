#pragma once
// Questions with options that agents ask at the end of a reply ("请选择：A. … B. …"), recognised
// in the text of an agent message so that the user can answer them with a click.

#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <optional>

namespace lv {

class ChoiceOption {
    Q_GADGET
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString description READ descriptionText CONSTANT)
    Q_PROPERTY(bool hasDescription READ hasDescription CONSTANT)
public:
    ChoiceOption() = default;
    // The option's wording without its letter or number; never empty.
    const QString& text() const { return m_text; }
    // The explanation that followed a dash, when there was one.
    const std::optional<QString>& description() const { return m_description; }
    QString descriptionText() const { return m_description.value_or(QString()); }
    bool hasDescription() const { return m_description.has_value(); }

    bool operator==(const ChoiceOption&) const = default;

private:
    friend class ChoiceQuestionParser;
    QString m_text;
    std::optional<QString> m_description;
};

class ChoiceQuestion {
    Q_GADGET
    Q_PROPERTY(QString title READ titleText CONSTANT)
    Q_PROPERTY(bool hasTitle READ hasTitle CONSTANT)
    Q_PROPERTY(QString prompt READ prompt CONSTANT)
    Q_PROPERTY(QList<lv::ChoiceOption> options READ options CONSTANT)
    Q_PROPERTY(bool multiSelect READ multiSelect CONSTANT)
public:
    ChoiceQuestion() = default;
    // A heading label ("Q2", or a "Question 2/5" heading line); absent for a single question.
    const std::optional<QString>& title() const { return m_title; }
    QString titleText() const { return m_title.value_or(QString()); }
    bool hasTitle() const { return m_title.has_value(); }
    // The question itself; empty only in the several-question form.
    const QString& prompt() const { return m_prompt; }
    // At least two options, in the order of the text.
    const QList<ChoiceOption>& options() const { return m_options; }
    bool multiSelect() const { return m_multiSelect; }

    bool operator==(const ChoiceQuestion&) const = default;

private:
    friend class ChoiceQuestionParser;
    std::optional<QString> m_title;
    QString m_prompt;
    QList<ChoiceOption> m_options;
    bool m_multiSelect = false;
};

class ChoiceQuestionSet {
    Q_GADGET
    Q_PROPERTY(QList<lv::ChoiceQuestion> questions READ questions CONSTANT)
public:
    ChoiceQuestionSet() = default;
    // At least one question, in the order of the text.
    const QList<ChoiceQuestion>& questions() const { return m_questions; }

    bool operator==(const ChoiceQuestionSet&) const = default;

private:
    friend class ChoiceQuestionParser;
    QList<ChoiceQuestion> m_questions;
};

// The questions with options in the text of an agent message, or none when it is not a choice
// question. Pure and never fails; texts longer than 3000 characters (after trimming) are never
// questions, which bounds the work per call. Unpaired surrogates come back as U+FFFD.
std::optional<ChoiceQuestionSet> parseChoiceQuestion(const QString& text);

// The answer to one question as it is sent: the typed text, trimmed, when there is any (the
// selection is then ignored); otherwise the text of every selected option, in the order of the
// options, joined with ", ". Options are selected by their text.
QString choiceAnswerText(const ChoiceQuestion& question, const QSet<QString>& selectedTexts,
                         const QString& typedText = QString());

} // namespace lv

Q_DECLARE_METATYPE(lv::ChoiceOption)
Q_DECLARE_METATYPE(lv::ChoiceQuestion)
Q_DECLARE_METATYPE(lv::ChoiceQuestionSet)
