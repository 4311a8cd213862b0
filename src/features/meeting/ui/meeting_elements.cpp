#include "features/meeting/ui/meeting_elements.h"

#include "app/app_container.h"
#include "app/router.h"
#include "app/short_messages.h"
#include "app/ui/container_access.h"
#include "features/meeting/providers/meeting_list_notifier.h"

namespace lv {

namespace {

AppContainer& containerFor(const QObject* element)
{
    AppContainer* c = containerOf(element);
    Q_ASSERT_X(c, "meeting screen holder", "created outside an engine prepared by installViews()");
    return *c;
}

} // namespace

void MeetingListModelElement::classBegin()
{
    AppContainer& c = containerFor(this);
    setList(c.meetingList());
    connect(this, &MeetingListModel::message, c.messages(), [m = c.messages()](const QString& text, int ms) {
        m->show(text, ms);
    });
}

void MeetingCreateFormElement::classBegin()
{
    AppContainer& c = containerFor(this);
    attach(c.meetingList());
    m_agents.attach(c.agents(), this);
    connect(this, &MeetingCreateForm::message, c.messages(),
            [m = c.messages()](const QString& text, int ms, bool) { m->show(text, ms); });
    connect(this, &MeetingCreateForm::created, c.router(), [r = c.router()](const QString& location) { r->go(location); });
}

} // namespace lv
