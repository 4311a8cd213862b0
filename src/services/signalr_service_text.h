#pragma once
// Text helpers shared by the parts of SignalRService (not part of its interface).

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <exception>
#include <optional>

namespace lv::signalr_service_text {

inline QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }
inline QString optText(const std::optional<QString>& s) { return s ? *s : QStringLiteral("null"); }
inline QString argsText(const QJsonArray& args) { return QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)); }

} // namespace lv::signalr_service_text
