/*
 * Finds or builds one composer per agent id; each is a child of this object, so it lasts until
 * clear() or destruction.
 */
#include "features/chat/services/composer_drafts.h"

namespace lv {

ComposerDrafts::ComposerDrafts(DependenciesFor dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
}

ComposerState* ComposerDrafts::composer(const QString& agentId)
{
    if (ComposerState* existing = m_composers.value(agentId))
        return existing;
    auto* made = new ComposerState(agentId, m_dependencies(agentId), this);
    m_composers.insert(agentId, made);
    emit created(made);
    return made;
}

void ComposerDrafts::clear()
{
    // The map is emptied before deletion is queued, so lookups can't return a composer about to
    // go.
    const auto composers = m_composers;
    m_composers.clear();
    for (ComposerState* c : composers)
        c->deleteLater();
}

} // namespace lv
