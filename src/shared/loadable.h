/*
 * Holds exactly one of three states as a plain value. The constructor is private and the three
 * factories are the way in, which keeps the parts in step: a value is present only with Data, and
 * a message is given only with Error.
 */
#pragma once
// The state of every list and detail holder: loading (no data), data, or error.

#include <QString>
#include <optional>
#include <utility>

namespace lv {

template <typename T>
class Loadable {
public:
    enum class Kind { Loading, Data, Error };

    static Loadable loading() { return Loadable(Kind::Loading, std::nullopt, {}); }
    static Loadable data(T value) { return Loadable(Kind::Data, std::move(value), {}); }
    static Loadable error(QString message) { return Loadable(Kind::Error, std::nullopt, std::move(message)); }

    Kind kind() const { return m_kind; }
    bool isLoading() const { return m_kind == Kind::Loading; }
    bool hasData() const { return m_kind == Kind::Data; }
    bool hasError() const { return m_kind == Kind::Error; }
    // Call only when hasData() is true, since dereferencing an empty optional is undefined;
    // valueOrNull() works in the other states too.
    const T& value() const { return *m_value; }
    const T* valueOrNull() const { return m_value ? &*m_value : nullptr; }
    const QString& errorText() const { return m_error; }

private:
    Loadable(Kind k, std::optional<T> v, QString e) : m_kind(k), m_value(std::move(v)), m_error(std::move(e)) {}
    Kind m_kind;
    std::optional<T> m_value;
    QString m_error;
};

} // namespace lv
