/*
 * Turns the store's change notifications into the begin/end calls Qt item models require, so
 * attached views follow the store.
 */
#include "shared/store_list_model.h"

namespace lv {

void StoreListModel::storeAboutToInsert(qsizetype first, qsizetype last)
{
    // Views need this call before the rows exist and endInsertRows() after. Both ends are
    // inclusive: two rows added at 3 arrive as 3 and 4.
    beginInsertRows(QModelIndex(), int(first), int(last));
}

void StoreListModel::storeInserted(qsizetype, qsizetype)
{
    endInsertRows();
}

void StoreListModel::storeAboutToRemove(qsizetype first, qsizetype last)
{
    beginRemoveRows(QModelIndex(), int(first), int(last));
}

void StoreListModel::storeRemoved(qsizetype, qsizetype)
{
    endRemoveRows();
}

void StoreListModel::storeChanged(qsizetype first, qsizetype last)
{
    emit dataChanged(index(int(first)), index(int(last)));
}

void StoreListModel::storeAboutToReset()
{
    beginResetModel();
}

void StoreListModel::storeReset()
{
    endResetModel();
}

} // namespace lv
