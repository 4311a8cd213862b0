/*
 * Keeps a position, the collected answers and a pending selection for a question set, and derives
 * what the card shows from them on each read. Taps and typed text build the selection, submit()
 * turns it into an answer and moves on, and reselect() or setQuestionSet() starts over. The phase
 * isn't stored: view() works it out from the skip flag and the number of answers.
 */
#include "features/chat/services/choice_card_state.h"

#include "shared/white_space.h"

#include <QVariantMap>

namespace lv {

ChoiceCardState::ChoiceCardState(QObject* parent) : QObject(parent) {}

ChoiceCardState::ChoiceCardState(ChoiceQuestionSet set, QObject* parent) : QObject(parent), m_set(std::move(set)) {}

// The only way out of a skipped card, because it alone resets m_skipped; an empty optional leaves
// the card without a question.
void ChoiceCardState::setQuestionSet(std::optional<ChoiceQuestionSet> set)
{
    m_set = std::move(set);
    m_index = 0;
    m_answers.clear();
    m_skipped = false;
    clearSelection();
    emit changed();
}

const ChoiceQuestion* ChoiceCardState::current() const
{
    if (!m_set || m_index < 0 || m_index >= m_set->questions().size())
        return nullptr;
    return &m_set->questions().at(m_index);
}

void ChoiceCardState::clearSelection()
{
    m_selected.clear();
    m_freeTextOpen = false;
    m_freeText.clear();
}

QString ChoiceCardState::view() const
{
    // A skip wins over answers already given. With three questions, two answers still read as
    // asking and the third as answered; without a set the card stays asking.
    if (m_skipped)
        return QStringLiteral("skipped");
    if (m_set && m_answers.size() >= m_set->questions().size())
        return QStringLiteral("answered");
    return QStringLiteral("asking");
}

QString ChoiceCardState::header() const
{
    const int n = questionCount();
    if (n > 1)
        return QStringLiteral("需要你的选择（%1/%2）").arg(m_index + 1).arg(n);
    return QStringLiteral("需要你的选择");
}

bool ChoiceCardState::multiSelect() const
{
    const ChoiceQuestion* q = current();
    return q && q->multiSelect();
}

QString ChoiceCardState::title() const
{
    const ChoiceQuestion* q = current();
    return q && questionCount() > 1 ? q->titleText() : QString();
}

QString ChoiceCardState::prompt() const
{
    const ChoiceQuestion* q = current();
    return q ? q->prompt() : QString();
}

QVariantList ChoiceCardState::options() const
{
    QVariantList list;
    const ChoiceQuestion* q = current();
    if (!q)
        return list;
    for (const ChoiceOption& o : q->options())
        list.append(QVariantMap{{QStringLiteral("text"), o.text()},
                                {QStringLiteral("description"), o.descriptionText()},
                                {QStringLiteral("hasDescription"), o.hasDescription()},
                                {QStringLiteral("selected"), m_selected.contains(o.text())}});
    return list;
}

void ChoiceCardState::setFreeText(const QString& text)
{
    if (text == m_freeText)
        return;
    m_freeText = text;
    emit changed();
}

bool ChoiceCardState::canSubmit() const
{
    return !textws::trimmed(m_freeText).isEmpty() || !m_selected.isEmpty();
}

QString ChoiceCardState::submitLabel() const
{
    if (questionCount() > 1 && m_index < questionCount() - 1)
        return QStringLiteral("提交并继续");
    return QStringLiteral("提交选择");
}

QString ChoiceCardState::answeredText() const
{
    return QStringLiteral("已提交选择：") + m_answers.join(QStringLiteral("；"));
}

void ChoiceCardState::tapOption(int index)
{
    const ChoiceQuestion* q = current();
    if (!q || m_skipped || index < 0 || index >= q->options().size())
        return;
    const QString text = q->options().at(index).text();
    if (q->multiSelect()) {
        // remove() returns false when the text wasn't selected, so one call both clears a chosen
        // option and detects a new one. Selection goes by text, so options with equal texts are
        // marked together.
        if (!m_selected.remove(text))
            m_selected.insert(text);
    } else {
        m_selected = {text};
    }
    emit changed();
}

void ChoiceCardState::openFreeText()
{
    if (m_skipped)
        return;
    m_freeTextOpen = true;
    m_selected.clear();
    emit changed();
}

void ChoiceCardState::submit()
{
    const ChoiceQuestion* q = current();
    if (!q || m_skipped || !canSubmit())
        return;
    const QString answer = choiceAnswerText(*q, m_selected, m_freeText);
    // Taken before the index moves. With three questions, a submit at index 1 gives false and
    // moves to 2; the next gives true and the index stays, so current() still has a question.
    const bool isLast = m_index >= questionCount() - 1;
    m_answers.append(answer);
    if (!isLast)
        ++m_index;
    clearSelection();
    // Emitted before answered(), so a handler there finds the answer stored and the selection
    // cleared.
    emit changed();
    emit answered(answer, isLast);
}

void ChoiceCardState::skip()
{
    if (m_skipped)
        return;
    m_skipped = true;
    emit changed();
    emit skipped();
}

void ChoiceCardState::reselect()
{
    if (m_skipped)
        return;
    m_answers.clear();
    m_index = 0;
    clearSelection();
    emit changed();
}

} // namespace lv
