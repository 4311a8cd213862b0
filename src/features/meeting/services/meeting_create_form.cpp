/*
 * Collects the input for a new meeting and turns it into one createMeeting() request. The setters
 * emit changed() only on a real change, and handleCreate() checks the input, raises m_creating for
 * the time of the request and reports through created() or message(). attach() must have supplied
 * the list, or a valid form is not submitted.
 */
#include "features/meeting/services/meeting_create_form.h"

#include "features/meeting/providers/meeting_errors.h"
#include "features/meeting/providers/meeting_list_notifier.h"

namespace lv {

MeetingCreateForm::MeetingCreateForm(QObject* parent) : QObject(parent) {}

void MeetingCreateForm::setTopic(const QString& text)
{
    if (text == m_topic)
        return;
    m_topic = text;
    emit changed();
}

void MeetingCreateForm::setObjective(const QString& text)
{
    if (text == m_objective)
        return;
    m_objective = text;
    emit changed();
}

void MeetingCreateForm::setMode(int mode)
{
    if (mode == m_mode || (mode != 0 && mode != 1))
        return;
    m_mode = mode;
    emit changed();
}

void MeetingCreateForm::setSelected(const QString& agentId, bool online, bool selected)
{
    // Comparing with the present state also keeps duplicates out of m_selected, so its size is the
    // true agent count.
    if (!online || selected == isSelected(agentId))
        return;
    if (selected)
        m_selected.append(agentId);
    else
        m_selected.removeAll(agentId);
    emit changed();
}

QCoro::Task<> MeetingCreateForm::handleCreate()
{
    const QString topic = m_topic.trimmed();
    if (topic.isEmpty()) {
        emit message(QString::fromUtf8(kTopicRequired), kMessageMs, true);
        co_return;
    }
    if (selectedCount() < kMinAgents) {
        emit message(QString::fromUtf8(kTooFewAgents), kMessageMs, true);
        co_return;
    }
    if (m_creating || !m_list)
        co_return;
    m_creating = true;
    emit changed();
    const QString objective = m_objective.trimmed();
    QPointer<MeetingCreateForm> self(this);
    try {
        // A blank objective is sent as no value rather than as an empty string.
        const QString id = co_await m_list->createMeeting(
            topic, objective.isEmpty() ? std::nullopt : std::optional<QString>(objective), m_selected, m_mode);
        if (self)
            emit created(QStringLiteral("/meeting/") + id);
    } catch (...) {
        if (self)
            emit message(QStringLiteral("创建失败: %1").arg(meetingErrorText(std::current_exception())), kMessageMs,
                         true);
    }
    // Checked again because a slot on created() or message() may have deleted the form.
    if (!self)
        co_return;
    m_creating = false;
    emit changed();
}

} // namespace lv
