#pragma once
// The agent record: an AI program of the user's, paired with the account.
//
// Parsing is strict and THROWS lv::ModelParseError: a missing or null id or name, a value of
// another JSON type than its field (a number for a text, a text for a flag, a date that is not an
// ISO 8601 text) fails. Every key is read in camel case first and, when absent or null, in Pascal
// case ("avatarBase64", then "AvatarBase64").

#include "models/model_parse_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace lv {

// The values copyWith() may change; an empty field keeps the current value.
struct AgentChanges {
    std::optional<bool> isOnline;
    std::optional<bool> isInGracePeriod;
    std::optional<QString> avatarBase64;
};

struct AgentModel {
    QString id;
    QString name;
    std::optional<QString> description;
    std::optional<QString> apiKey; // the key the agent program connects with
    std::optional<QString> avatarUrl;
    std::optional<QString> avatarBase64; // the avatar image as base64 text
    bool isOnline = false;
    std::optional<QDateTime> lastSeenAt;
    QDateTime createdAt; // the time of parsing when the server sent none
    // The agent's connection dropped and the server is waiting for it before it counts as offline.
    bool isInGracePeriod = false;

    // Strict parse; throws ModelParseError (see the top of this file).
    static AgentModel fromJson(const QJsonObject& json);
    static std::optional<AgentModel> tryFromJson(const QJsonObject& json, QString* error = nullptr);

    // The ten camel-case keys; absent texts and lastSeenAt as null, dates in UTC with "Z".
    QJsonObject toJson() const;
    // The compact JSON text of toJson() with the keys in field order (a QJsonObject sorts them).
    QByteArray toJsonText() const;

    AgentModel copyWith(const AgentChanges& changes) const;

    bool operator==(const AgentModel&) const = default;
};

} // namespace lv

Q_DECLARE_METATYPE(lv::AgentModel)
