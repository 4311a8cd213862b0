#pragma once
// Runs the real views (Main.qml) on the offscreen platform against a container with a fake REST
// client, and finds, types into, clicks and photographs items by objectName.

#include "app/app_container.h"
#include "app/launch/views.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <memory>

namespace lvtest {

class UiHarness {
public:
    explicit UiHarness(lv::AppContainer& container)
    {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        lv::installViews(*m_engine, container);
        m_engine->load(lv::mainViewUrl());
        window = m_engine->rootObjects().isEmpty() ? nullptr
                                                   : qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
    }
    ~UiHarness() { m_engine.reset(); }

    QQuickWindow* window = nullptr;

    // The visible item named name in the window's item tree (pages and popups alike), else a
    // hidden one of that name.
    QQuickItem* find(const QString& name) const
    {
        if (!window)
            return nullptr;
        QQuickItem* fallback = nullptr;
        QList<QQuickItem*> queue{window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                                     : window->contentItem()};
        while (!queue.isEmpty()) {
            QQuickItem* item = queue.takeFirst();
            if (item->objectName() == name) {
                if (item->isVisible())
                    return item;
                if (!fallback)
                    fallback = item;
            }
            queue.append(item->childItems());
        }
        return fallback;
    }
    QObject* findObject(const QString& name) const { return window ? window->findChild<QObject*>(name) : nullptr; }
    // The screen page on top of the router's stack (its objectName: "loginScreen", "mainShell" ...).
    QString topScreen() const
    {
        auto* stack = find(QStringLiteral("routerStack"));
        if (!stack || stack->property("busy").toBool())
            return QString(); // still moving
        auto* top = stack->property("currentItem").value<QQuickItem*>();
        return top ? top->objectName() : QString();
    }

    // Scrolls the page holding item so that item is inside the window.
    void reveal(QQuickItem* item) const
    {
        for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable"))
                continue;
            QQuickItem* content = p->property("contentItem").value<QQuickItem*>();
            const QPointF inContent = item->mapToItem(content, QPointF(0, 0));
            const qreal maxY = std::max<qreal>(0, p->property("contentHeight").toReal() - p->height());
            const qreal y = std::clamp<qreal>(inContent.y() + item->height() / 2 - p->height() / 2, 0, maxY);
            p->setProperty("contentY", y);
            QCoreApplication::processEvents();
            return;
        }
    }

    void click(QQuickItem* item) const
    {
        QVERIFY2(item, "no item to click");
        reveal(item);
        const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, c.toPoint());
    }
    void click(const QString& name) const { click(find(name)); }
    void type(const QString& field, const QString& text) const
    {
        auto* f = find(field);
        QVERIFY2(f, qPrintable(QStringLiteral("no field %1").arg(field)));
        f->setProperty("text", text);
    }
    QString text(const QString& name) const
    {
        auto* item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }

    // Saves a picture of the window under {build}/artifacts/{file}.
    QString screenshot(const QString& file) const
    {
        const QString dir = qEnvironmentVariable("LUMENVALE_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/artifacts");
        QDir().mkpath(dir);
        const QString path = dir + u'/' + file;
        QCoreApplication::processEvents();
        return window->grabWindow().save(path) ? path : QString();
    }

private:
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

} // namespace lvtest
