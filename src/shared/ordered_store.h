#pragma once
// OrderedStore<T, Order>: a list of records kept sorted, with an index by id, that reports every
// change as a row range (inserted, changed, removed, or a reset) to its observers. It is the one
// list of a holder (messages, speeches, todos, archive items); a QAbstractListModel observing it
// forwards the ranges to the views (StoreListModel).
//
// Order is a traits type:
//     static QString idOf(const T&);               // unique within the store
//     static bool less(const T& a, const T& b);    // a strict total order (break ties by id)
//
// Costs: finding a record by id is O(1) (the index keeps each record's position relative to a
// moving origin, so adding at either end leaves it valid); adding is O(log n) to find the place
// plus O(1) at either end (QList keeps room at both ends) or O(distance to the end) in the middle;
// changing a record in place is O(1); removing is O(distance to the nearer end). The records are
// one contiguous QList, so items() can be handed out (a cheap shared copy) for a snapshot.

#include <QHash>
#include <QList>
#include <QString>
#include <algorithm>
#include <utility>

namespace lv {

// Told about every change of a store, in its order. Row numbers are those of the moment: the
// "about to" calls come before the change, the others after it.
class StoreObserver {
public:
    virtual ~StoreObserver() = default;
    virtual void storeAboutToInsert(qsizetype first, qsizetype last) = 0;
    virtual void storeInserted(qsizetype first, qsizetype last) = 0;
    virtual void storeAboutToRemove(qsizetype first, qsizetype last) = 0;
    virtual void storeRemoved(qsizetype first, qsizetype last) = 0;
    virtual void storeChanged(qsizetype first, qsizetype last) = 0;
    virtual void storeAboutToReset() = 0;
    virtual void storeReset() = 0;
    // The store goes away; no further call follows.
    virtual void storeDestroyed() = 0;
};

template <typename T, typename Order>
class OrderedStore {
public:
    OrderedStore() = default;
    OrderedStore(const OrderedStore&) = delete;
    OrderedStore& operator=(const OrderedStore&) = delete;
    ~OrderedStore()
    {
        const QList<StoreObserver*> observers = m_observers;
        for (StoreObserver* o : observers)
            o->storeDestroyed();
    }

    void addObserver(StoreObserver* o)
    {
        if (!m_observers.contains(o))
            m_observers.append(o);
    }
    void removeObserver(StoreObserver* o) { m_observers.removeAll(o); }

    const QList<T>& items() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const T& at(qsizetype row) const { return m_items.at(row); }
    bool contains(const QString& id) const { return m_index.contains(id); }
    // The row of the record with this id, or -1.
    qsizetype indexOf(const QString& id) const
    {
        const auto it = m_index.constFind(id);
        return it == m_index.cend() ? -1 : qsizetype(*it - m_origin);
    }
    const T* find(const QString& id) const
    {
        const qsizetype row = indexOf(id);
        return row < 0 ? nullptr : &m_items.at(row);
    }

    // Adds a record at its place, or replaces the record with the same id (which moves when its
    // place changes). Gives its row.
    qsizetype put(T item)
    {
        const QString id = Order::idOf(item);
        const qsizetype existing = indexOf(id);
        if (existing >= 0)
            return replaceAt(existing, std::move(item));
        const qsizetype row = placeFor(item);
        insertAt(row, std::move(item));
        return row;
    }

    // Changes the record with this id in place through change(T&) (which must keep its id); does
    // nothing when there is none. Gives whether a record was found.
    template <typename F>
    bool update(const QString& id, F&& change)
    {
        const qsizetype row = indexOf(id);
        if (row < 0)
            return false;
        T item = m_items.at(row);
        change(item);
        replaceAt(row, std::move(item));
        return true;
    }

    bool remove(const QString& id)
    {
        const qsizetype row = indexOf(id);
        if (row < 0)
            return false;
        notify([&](StoreObserver* o) { o->storeAboutToRemove(row, row); });
        takeAt(row);
        notify([&](StoreObserver* o) { o->storeRemoved(row, row); });
        return true;
    }

    // Replaces everything (one reset). Later duplicates of an id replace earlier ones.
    void reset(QList<T> items)
    {
        notify([](StoreObserver* o) { o->storeAboutToReset(); });
        std::stable_sort(items.begin(), items.end(), &Order::less);
        m_items.clear();
        m_index.clear();
        m_origin = 0;
        m_items.reserve(items.size());
        for (T& item : items) {
            const QString id = Order::idOf(item);
            const auto it = m_index.constFind(id);
            if (it != m_index.cend()) {
                m_items[*it - m_origin] = std::move(item);
                continue;
            }
            m_index.insert(id, m_origin + m_items.size());
            m_items.append(std::move(item));
        }
        // The duplicates kept their first place; restore the order if a replacement moved one.
        if (!std::is_sorted(m_items.cbegin(), m_items.cend(), &Order::less)) {
            std::stable_sort(m_items.begin(), m_items.end(), &Order::less);
            reindexFrom(0);
        }
        notify([](StoreObserver* o) { o->storeReset(); });
    }
    void clear() { reset({}); }

private:
    qsizetype placeFor(const T& item) const
    {
        if (m_items.isEmpty() || !Order::less(item, m_items.constLast()))
            return m_items.size();
        if (Order::less(item, m_items.constFirst()))
            return 0;
        return std::upper_bound(m_items.cbegin(), m_items.cend(), item, &Order::less) - m_items.cbegin();
    }

    void insertAt(qsizetype row, T item)
    {
        const QString id = Order::idOf(item);
        notify([&](StoreObserver* o) { o->storeAboutToInsert(row, row); });
        if (row == 0 && !m_items.isEmpty()) {
            m_items.prepend(std::move(item));
            --m_origin;
            m_index.insert(id, m_origin);
        } else {
            m_items.insert(row, std::move(item));
            m_index.insert(id, m_origin + row);
            reindexFrom(row + 1);
        }
        notify([&](StoreObserver* o) { o->storeInserted(row, row); });
    }

    T takeAt(qsizetype row)
    {
        T item = m_items.takeAt(row);
        m_index.remove(Order::idOf(item));
        if (row == 0)
            ++m_origin;
        else
            reindexFrom(row);
        return item;
    }

    qsizetype replaceAt(qsizetype row, T item)
    {
        const bool keepsPlace = (row == 0 || !Order::less(item, m_items.at(row - 1)))
            && (row + 1 == m_items.size() || !Order::less(m_items.at(row + 1), item));
        if (keepsPlace) {
            m_items[row] = std::move(item);
            notify([&](StoreObserver* o) { o->storeChanged(row, row); });
            return row;
        }
        notify([&](StoreObserver* o) { o->storeAboutToRemove(row, row); });
        takeAt(row);
        notify([&](StoreObserver* o) { o->storeRemoved(row, row); });
        const qsizetype to = placeFor(item);
        insertAt(to, std::move(item));
        return to;
    }

    void reindexFrom(qsizetype row)
    {
        for (qsizetype i = row; i < m_items.size(); ++i)
            m_index[Order::idOf(m_items.at(i))] = m_origin + i;
    }

    template <typename F>
    void notify(F&& call)
    {
        for (StoreObserver* o : std::as_const(m_observers))
            call(o);
    }

    QList<T> m_items;
    // id -> position relative to m_origin (row = position - m_origin).
    QHash<QString, qint64> m_index;
    qint64 m_origin = 0;
    QList<StoreObserver*> m_observers;
};

} // namespace lv
