#pragma once
// `ChatRules` in QML: the chat screen's rules that items without the screen's state need (the
// day separators of the list).

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lv {

class ChatRulesElement : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatRules)
    QML_SINGLETON
public:
    explicit ChatRulesElement(QObject* parent = nullptr) : QObject(parent) {}
    // "今天", "昨天" or "M月d日" for a day key ("yyyy-MM-dd") as of now.
    Q_INVOKABLE QString separatorLabel(const QString& dayKey) const;
    // The typing dots for an animation value in [0, 1]: "." to "...." (four only at the end).
    Q_INVOKABLE QString typingDots(double value) const;
};

} // namespace lv
