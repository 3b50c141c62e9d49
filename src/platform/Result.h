#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

// The one way the core reports how an operation went: a value, or the reason it could not be had.
// A refusal that is part of a command's normal course (a wrong password, a name in use) is a
// value; a Failure is something that went wrong (a statement, a connection, a file).
struct Failure {
    QString reason;
};

template <class T, class E = Failure> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    Result(E failure)
        : m_failure(std::move(failure))
    {
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const&
    {
        Q_ASSERT(ok());
        return *m_value;
    }
    T&& value() &&
    {
        Q_ASSERT(ok());
        return std::move(*m_value);
    }
    const T* operator->() const { return &value(); }
    const T& operator*() const& { return value(); }
    const E& failure() const
    {
        Q_ASSERT(!ok());
        return *m_failure;
    }

private:
    std::optional<T> m_value;
    std::optional<E> m_failure;
};

template <class E> class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E failure)
        : m_failure(std::move(failure))
    {
    }

    bool ok() const { return !m_failure.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& failure() const
    {
        Q_ASSERT(!ok());
        return *m_failure;
    }

private:
    std::optional<E> m_failure;
};

using Outcome = Result<void>;
