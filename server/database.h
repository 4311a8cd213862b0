#pragma once
// The service's SQLite store (QtSql). Every statement takes its values as bound parameters.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace lvs {

class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool open(const QString& file, QString* error);

    // Prepares sql, binds the values in order and runs it. ok (when given) tells whether it ran;
    // failures are logged (the statement, never the values).
    QSqlQuery run(const QString& sql, const QVariantList& values = {}, bool* ok = nullptr);
    // First column of the first row, or an invalid QVariant.
    QVariant scalar(const QString& sql, const QVariantList& values = {});

    bool begin();
    bool commit();
    void rollback();

private:
    bool createSchema(QString* error);

    QString m_connectionName;
    QSqlDatabase m_db;
};

} // namespace lvs
