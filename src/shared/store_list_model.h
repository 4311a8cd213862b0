#pragma once
// StoreListModel: the thin QAbstractListModel over an OrderedStore. It forwards the store's row
// ranges as the model's own signals (rows inserted / removed, dataChanged, model reset), so one
// change of one record costs one signal for one row whatever the length of the list. Subclasses
// give the row count and data() of one row (O(1): the store is a contiguous list) and the roles.

#include "shared/ordered_store.h"

#include <QAbstractListModel>

namespace lv {

class StoreListModel : public QAbstractListModel, public StoreObserver {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void storeAboutToInsert(qsizetype first, qsizetype last) override;
    void storeInserted(qsizetype first, qsizetype last) override;
    void storeAboutToRemove(qsizetype first, qsizetype last) override;
    void storeRemoved(qsizetype first, qsizetype last) override;
    void storeChanged(qsizetype first, qsizetype last) override;
    void storeAboutToReset() override;
    void storeReset() override;
};

} // namespace lv
