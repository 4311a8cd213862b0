#pragma once
// ComposerDrafts: the composers of the run, one per agent id, created on first use and kept until
// the holder goes, so an unsent draft (text and attachments, uploads included) is still there when
// the user comes back to a conversation.

#include "features/chat/services/composer_state.h"

#include <QHash>
#include <QObject>
#include <functional>

namespace lv {

class ComposerDrafts : public QObject {
    Q_OBJECT
public:
    // Gives what the composer of agentId uses.
    using DependenciesFor = std::function<ComposerDependencies(const QString& agentId)>;

    explicit ComposerDrafts(DependenciesFor dependencies, QObject* parent = nullptr);

    ComposerState* composer(const QString& agentId);
    // The composer of agentId when one was made.
    ComposerState* find(const QString& agentId) const { return m_composers.value(agentId); }
    // Forgets every draft (signing out).
    void clear();

signals:
    // A new composer was made (the owner forwards its short messages).
    void created(lv::ComposerState* composer);

private:
    DependenciesFor m_dependencies;
    QHash<QString, ComposerState*> m_composers;
};

} // namespace lv
