/*
 * Builds RegistryError values: the message is the short text, and the detail is optional extra
 * cause text.
 */
#include "platform/registry/RegistryError.h"

namespace plat {

RegistryError::RegistryError(const QString& message, const QString& detail)
    : std::runtime_error(message.toStdString()), m_message(message), m_detail(detail)
{
}

RegistryError RegistryError::setFailed(const QString& valueName, const QString& detail)
{
    // Only this factory takes a detail; getFailed and invalidType leave it empty.
    return RegistryError(QStringLiteral("Failed to set data for '%1'").arg(valueName), detail);
}

RegistryError RegistryError::getFailed(const QString& valueName)
{
    return RegistryError(QStringLiteral("Failed to get data for '%1'").arg(valueName));
}

RegistryError RegistryError::invalidType(const QString& valueName)
{
    return RegistryError(QStringLiteral("Invalid data type for '%1'").arg(valueName));
}

} // namespace plat
