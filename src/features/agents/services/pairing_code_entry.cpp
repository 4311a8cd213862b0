#include "features/agents/services/pairing_code_entry.h"

namespace lv {

namespace {

// The decimal digits of text as ASCII ("１２" typed by a full-width input method gives "12").
QString asciiDigits(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (c.isDigit() && c.digitValue() >= 0 && c.digitValue() <= 9)
            out.append(QChar(u'0' + c.digitValue()));
    return out;
}

} // namespace

PairingCodeEntry::Step PairingCodeEntry::edit(int index, const QString& text)
{
    Step step;
    if (index < 0 || index >= kLength)
        return step;
    QString digits = asciiDigits(text);
    const QString old = m_boxes[index];

    if (digits.isEmpty()) {
        m_boxes[index].clear();
        return step;
    }
    if (!old.isEmpty() && digits.size() == 2 && (digits.at(0) == old.at(0) || digits.at(1) == old.at(0))) {
        // One digit typed beside the one the box held: the new one replaces it.
        m_boxes[index] = digits.at(0) == old.at(0) ? digits.mid(1, 1) : digits.left(1);
        step.focus = index + 1 < kLength ? index + 1 : -1;
    } else if (digits.size() >= kLength) {
        // A whole code pasted. Beside the box's old digit (the box's text was not replaced), that
        // digit is not part of it.
        if (digits.size() > kLength && !old.isEmpty()) {
            if (digits.at(0) == old.at(0))
                digits.remove(0, 1);
            else if (digits.back() == old.at(0))
                digits.chop(1);
        }
        for (int i = 0; i < kLength; ++i)
            m_boxes[i] = digits.mid(i, 1);
        step.focus = kLength - 1;
    } else {
        int i = index;
        for (qsizetype k = 0; k < digits.size() && i < kLength; ++k, ++i)
            m_boxes[i] = digits.mid(k, 1);
        step.focus = i < kLength ? i : -1;
    }
    step.complete = isComplete();
    return step;
}

bool PairingCodeEntry::backspace(int index, int* focus)
{
    if (index <= 0 || index >= kLength || !m_boxes[index].isEmpty())
        return false;
    m_boxes[index - 1].clear();
    if (focus)
        *focus = index - 1;
    return true;
}

void PairingCodeEntry::clear()
{
    for (QString& box : m_boxes)
        box.clear();
}

QString PairingCodeEntry::digit(int index) const
{
    return index >= 0 && index < kLength ? m_boxes[index] : QString();
}

QStringList PairingCodeEntry::digits() const
{
    return QStringList(m_boxes.cbegin(), m_boxes.cend());
}

QString PairingCodeEntry::code() const
{
    QString code;
    for (const QString& box : m_boxes)
        code += box;
    return code;
}

bool PairingCodeEntry::isComplete() const { return code().size() == kLength; }

} // namespace lv
