/*
 * Acts as a cursor over the shared store. It keeps the path of one open key and a read-only flag,
 * and resolves key paths against them. Reads look into the store's hive inside RegistryStore::read
 * and copy the result out; writes hand Change records to RegistryStore::apply. Any RegistryError
 * the store raises for a damaged or unwritable file passes through unchanged.
 */
#include "platform/registry/Registry.h"

#include <algorithm>

namespace plat {

Registry::Registry(RegistryStore& store) : m_store(store) {}

std::optional<QStringList> Registry::splitPath(const QString& key, bool* absolute)
{
    QString k = key;
    // "\Software\Pivora\" gives absolute = true and ["Software", "Pivora"]; "Software\Pivora"
    // gives the same list with absolute = false.
    const bool abs = k.startsWith(QLatin1Char('\\'));
    if (abs)
        k.remove(0, 1);
    if (k.endsWith(QLatin1Char('\\')))
        k.chop(1);
    if (absolute)
        *absolute = abs;
    // "" and "\" both end up here and mean the root.
    if (k.isEmpty())
        return QStringList();
    QStringList parts = k.split(QLatin1Char('\\'));
    // Only one trailing "\" was removed, so "a\\" becomes ["a", ""] and is refused for its empty
    // component.
    if (parts.size() > Hive::kMaxDepth || !std::all_of(parts.begin(), parts.end(), Hive::validKeyName))
        return std::nullopt;
    return parts;
}

std::optional<QStringList> Registry::resolve(const QString& key) const
{
    bool absolute = false;
    auto parts = splitPath(key, &absolute);
    if (!parts)
        return std::nullopt;
    // With no key open, a relative path counts from the root.
    if (absolute || !m_current)
        return parts;
    QStringList full = *m_current + *parts;
    // Each part passed the depth check on its own, so the joined path is checked again: 40 open
    // components plus 30 relative ones makes 70, over 64.
    if (full.size() > Hive::kMaxDepth)
        return std::nullopt;
    return full;
}

bool Registry::openKey(const QString& key, bool canCreate)
{
    const auto path = resolve(key);
    if (!path)
        return false;
    bool exists = false;
    m_store.read([&](const Hive& h) { exists = h.find(*path) != nullptr; });
    if (!exists) {
        if (!canCreate)
            return false;
        // CreateKey also creates missing ancestors.
        m_store.apply({RegistryStore::Change::Kind::CreateKey, *path, {}, {}});
    }
    // The open key changes only on success, so a failed call leaves the previous key open.
    m_current = *path;
    m_readOnly = false;
    return true;
}

bool Registry::openKeyReadOnly(const QString& key)
{
    const auto path = resolve(key);
    if (!path)
        return false;
    bool exists = false;
    m_store.read([&](const Hive& h) { exists = h.find(*path) != nullptr; });
    if (!exists)
        return false;
    m_current = *path;
    m_readOnly = true;
    return true;
}

void Registry::closeKey()
{
    m_current.reset();
    m_readOnly = false;
}

QString Registry::currentPath() const
{
    return m_current ? m_current->join(QLatin1Char('\\')) : QString();
}

bool Registry::keyExists(const QString& key) const
{
    const auto path = resolve(key);
    if (!path)
        return false;
    bool exists = false;
    m_store.read([&](const Hive& h) { exists = h.find(*path) != nullptr; });
    return exists;
}

bool Registry::createKey(const QString& key)
{
    const auto path = resolve(key);
    if (!path)
        return false;
    m_store.apply({RegistryStore::Change::Kind::CreateKey, *path, {}, {}});
    return true;
}

bool Registry::deleteKey(const QString& key)
{
    const auto path = resolve(key);
    // Existence is checked with an absolute string built from the resolved components, so
    // keyExists does not prefix the open key a second time. The empty path (the root) is refused.
    if (!path || path->isEmpty() || !keyExists(QLatin1Char('\\') + path->join(QLatin1Char('\\'))))
        return false;
    m_store.apply({RegistryStore::Change::Kind::DeleteKey, *path, {}, {}});
    return true;
}

std::optional<RegValue> Registry::value(const QString& name) const
{
    if (!m_current)
        return std::nullopt;
    std::optional<RegValue> out;
    // The hive is only reachable inside read, so the value is copied out. A key removed since it
    // was opened gives nullopt.
    m_store.read([&](const Hive& h) {
        if (const Hive::Key* k = h.find(*m_current))
            if (const RegValue* v = k->value(name))
                out = *v;
    });
    return out;
}

bool Registry::valueExists(const QString& name) const
{
    return value(name).has_value();
}

ValueType Registry::valueType(const QString& name) const
{
    const auto v = value(name);
    return v ? v->type : ValueType::None;
}

QString Registry::readString(const QString& name) const
{
    const auto v = value(name);
    if (!v)
        return QString();
    if (v->type != ValueType::String)
        throw RegistryError::invalidType(name);
    return v->text;
}

int32_t Registry::readInteger(const QString& name) const
{
    const auto v = value(name);
    if (!v)
        throw RegistryError::getFailed(name);
    if (v->type != ValueType::DWord)
        throw RegistryError::invalidType(name);
    // Reinterprets the bits: stored 0xFFFFFFFF reads as -1, the inverse of writeInteger.
    return int32_t(v->dword);
}

bool Registry::readBool(const QString& name) const
{
    return readInteger(name) != 0;
}

std::optional<QString> Registry::stringValue(const QString& name) const
{
    const auto v = value(name);
    if (!v || v->type != ValueType::String)
        return std::nullopt;
    return v->text;
}

std::optional<uint32_t> Registry::dwordValue(const QString& name) const
{
    const auto v = value(name);
    if (!v || v->type != ValueType::DWord)
        return std::nullopt;
    return v->dword;
}

std::optional<QByteArray> Registry::binaryValue(const QString& name) const
{
    const auto v = value(name);
    if (!v || v->type != ValueType::Binary)
        return std::nullopt;
    return v->binary;
}

void Registry::write(const QString& name, const RegValue& v)
{
    // Checks run in this order: no open key, read-only, bad name. The store may still raise its
    // own RegistryError.
    if (!m_current)
        throw RegistryError::setFailed(name, QStringLiteral("no key is open"));
    if (m_readOnly)
        throw RegistryError::setFailed(name, QStringLiteral("the key was opened read-only"));
    if (!Hive::validValueName(name))
        throw RegistryError::setFailed(name, QStringLiteral("invalid value name"));
    // applyTo creates the path, so this recreates the open key if it has been deleted meanwhile.
    m_store.apply({RegistryStore::Change::Kind::SetValue, *m_current, name, v});
}

void Registry::writeString(const QString& name, const QString& value)
{
    write(name, RegValue::string(value));
}

void Registry::writeInteger(const QString& name, int32_t value)
{
    write(name, RegValue::fromDWord(uint32_t(value)));
}

void Registry::writeDWord(const QString& name, uint32_t value)
{
    write(name, RegValue::fromDWord(value));
}

void Registry::writeBool(const QString& name, bool value)
{
    write(name, RegValue::fromDWord(value ? 1 : 0));
}

void Registry::writeBinary(const QString& name, const QByteArray& value)
{
    write(name, RegValue::fromBinary(value));
}

bool Registry::deleteValue(const QString& name)
{
    // Returns false where write would throw: no open key, read-only, or missing value.
    if (!m_current || m_readOnly || !valueExists(name))
        return false;
    m_store.apply({RegistryStore::Change::Kind::DeleteValue, *m_current, name, {}});
    return true;
}

QStringList Registry::subKeyNames() const
{
    QStringList out;
    if (m_current)
        m_store.read([&](const Hive& h) {
            // A key deleted since it was opened gives an empty list.
            if (const Hive::Key* k = h.find(*m_current))
                out = k->subkeyNames();
        });
    return out;
}

QStringList Registry::valueNames() const
{
    QStringList out;
    if (m_current)
        m_store.read([&](const Hive& h) {
            if (const Hive::Key* k = h.find(*m_current))
                out = k->valueNames();
        });
    return out;
}

bool Registry::hasSubKeys() const
{
    return !subKeyNames().isEmpty();
}

} // namespace plat
