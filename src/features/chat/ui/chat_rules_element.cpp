/*
 * Makes display text for QML from a day key or an animation value, with the rules in chatscreen.
 */
#include "features/chat/ui/chat_rules_element.h"

#include "features/chat/services/chat_screen_rules.h"
#include "shared/clock.h"

namespace lv {

QString ChatRulesElement::separatorLabel(const QString& dayKey) const
{
    // The clock is read per call, so labels follow midnight.
    return chatscreen::dateSeparatorLabel(QDate::fromString(dayKey, Qt::ISODate),
                                          Clock::instance().now().toLocalTime().date());
}

QString ChatRulesElement::typingDots(double value) const
{
    return QString(chatscreen::typingDotCount(value), u'.');
}

} // namespace lv
