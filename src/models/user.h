#pragma once
// The signed-in user as the server describes it (sign-in, registration and profile responses).

#include "models/model_parse_error.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace lv {

struct UserModel {
    QString id;
    QString username;
    QString displayName;
    QDateTime createdAt;

    // Strict: throws ModelParseError when any of the four keys is missing or null (camel case
    // first, then Pascal case), has another JSON type, or createdAt is not ISO 8601.
    static UserModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const UserModel&) const = default;
};

} // namespace lv
