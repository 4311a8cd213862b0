#pragma once
// AgentAvatar: the round avatar of an agent wherever one is shown. Its image (base64 text) cropped
// to a circle and scaled to cover; without a usable image, the letter avatar: the accent gradient
// from top left to bottom right with the name's letter in bold white.

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace lv {

class AgentAvatarItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AgentAvatar)
    Q_PROPERTY(QString avatarBase64 READ avatarBase64 WRITE setAvatarBase64 NOTIFY avatarChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    // What is drawn: the image, or the letter avatar with this letter.
    Q_PROPERTY(bool showsImage READ showsImage NOTIFY avatarChanged)
    Q_PROPERTY(QString letter READ letter NOTIFY nameChanged)
public:
    static constexpr int kMaxSide = 256;

    explicit AgentAvatarItem(QQuickItem* parent = nullptr);

    QString avatarBase64() const { return m_base64; }
    void setAvatarBase64(const QString& base64);
    QString name() const { return m_name; }
    void setName(const QString& name);
    qreal size() const { return m_size; }
    void setSize(qreal size);
    bool showsImage() const { return !m_image.isNull(); }
    QString letter() const { return m_letter; }

    void paint(QPainter* painter) override;

signals:
    void avatarChanged();
    void nameChanged();
    void sizeChanged();

private:
    QString m_base64;
    QString m_name;
    QString m_letter;
    qreal m_size = 40;
    QImage m_image;
};

} // namespace lv
