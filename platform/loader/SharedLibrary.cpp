#include "platform/loader/SharedLibrary.h"

#include <dlfcn.h>

namespace plat {

SharedLibrary::SharedLibrary(const char* SoName) : m_soName(QString::fromLatin1(SoName))
{
    // Bound at once and kept to itself: a missing symbol shows here, not at a later call, and the
    // library's names never stand in for another's.
    m_handle = ::dlopen(SoName, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = ::dlerror();
        m_error = QStringLiteral("%1 cannot be loaded: %2").arg(m_soName, QString::fromLocal8Bit(reason ? reason : "unknown error"));
    }
}

SharedLibrary::~SharedLibrary() = default;   // never unloaded: its code may still be on a stack

void* SharedLibrary::symbol(const char* Name)
{
    if (!m_handle)
        return nullptr;
    ::dlerror();
    void* entry = ::dlsym(m_handle, Name);
    if (!entry && m_error.isEmpty())
        m_error = QStringLiteral("%1 has no %2").arg(m_soName, QString::fromLatin1(Name));
    return entry;
}

} // namespace plat
