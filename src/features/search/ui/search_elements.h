#pragma once
// The search screen's C++ element: the screen creates its state, which takes the index and the
// agents from the application container when the element is complete.

#include "features/search/providers/search_screen_state.h"

#include <QQmlParserStatus>
#include <QtQml/qqml.h>

namespace lv {

// Set agent ("" for every conversation) in the declaration; attached when complete.
class SearchScreenStateElement : public lv::SearchScreenState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(SearchScreenState)
    Q_PROPERTY(QString agent READ agent WRITE setAgent NOTIFY agentChanged)
public:
    explicit SearchScreenStateElement(QObject* parent = nullptr) : SearchScreenState(parent) {}
    QString agent() const { return m_agent; }
    void setAgent(const QString& id);
    void classBegin() override {}
    void componentComplete() override;

signals:
    void agentChanged();

private:
    QString m_agent;
    bool m_complete = false;
};

} // namespace lv
