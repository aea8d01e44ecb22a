#pragma once
// The error every registry operation raises. what() carries the short text message boxes show
// ("Failed to set data for 'X'"); detail() adds the cause
// (an errno text, the line of a damaged file) for logs and the command-line tool.
#include <QString>

#include <stdexcept>

namespace plat {

class RegistryError : public std::runtime_error {
public:
    explicit RegistryError(const QString& message, const QString& detail = {});

    QString message() const { return m_message; }
    QString detail() const { return m_detail; }

    static RegistryError setFailed(const QString& valueName, const QString& detail = {});
    static RegistryError getFailed(const QString& valueName);
    static RegistryError invalidType(const QString& valueName);

private:
    QString m_message;
    QString m_detail;
};

} // namespace plat
