#pragma once
// `ThemeTransition` in QML: when the theme turns from light to dark or back, a picture of the
// window as it looked is laid over everything and fades out while the new colours are already
// in place underneath. Every item, style control and popup changes in the same motion; no frame
// shows some items in the old colours and some in the new.

#include "providers/theme_provider.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QtQml/qqmlregistration.h>

namespace lv {

class ThemeTransitionItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ThemeTransition)
    Q_PROPERTY(lv::ThemeNotifier* theme READ theme WRITE setTheme NOTIFY themeChanged)
    // Whether the old look is still being faded out.
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    explicit ThemeTransitionItem(QQuickItem* parent = nullptr);

    ThemeNotifier* theme() const { return m_theme; }
    void setTheme(ThemeNotifier* theme);
    bool running() const { return !m_picture.isNull(); }

signals:
    void themeChanged();
    void runningChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    void keepOldLook();
    // One step of the fade, before each frame is drawn (the frames carry the fade, not a timer).
    void step();
    void finish();

    QPointer<ThemeNotifier> m_theme;
    QImage m_picture;
    bool m_pictureChanged = false;
    QElapsedTimer m_clock;
    QMetaObject::Connection m_frames;
};

} // namespace lv
