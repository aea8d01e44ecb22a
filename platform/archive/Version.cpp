#include "platform/archive/Version.h"

#include <QStringList>

#include <algorithm>

namespace plat {

std::optional<VersionNumbers> parseVersion(const QString& Text)
{
    const QStringList parts = Text.split(u'.');
    if (parts.size() > 4)
        return std::nullopt;
    VersionNumbers numbers{};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // toUInt alone would take blanks and a leading "+".
        if (part.isEmpty() || part.size() > 5 || !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        const uint n = part.toUInt();
        if (n > 65535)
            return std::nullopt;
        numbers[size_t(i)] = quint16(n);
    }
    return numbers;
}

bool IsVersionNewer(const QString& Candidate, const QString& Installed)
{
    const auto candidate = parseVersion(Candidate);
    const auto installed = parseVersion(Installed);
    return candidate && installed && *candidate > *installed;
}

} // namespace plat
