#pragma once
// A system library that the program loads when it is first needed instead of at its start.
//
// Each library the program is linked with is mapped and bound before main() runs, with every
// library it brings in turn. For the HTTP client's libcurl (TLS, LDAP, Kerberos, SSH, IDN and their
// own) and the fallback picture reader's ImageMagick that is a good part of the start, for features
// most runs never touch. Their users load them here on first use
// and call them through a table of entry points; a library that cannot be loaded is an error
// with the loader's reason, given to whoever asked for it.
//
// A library is loaded once for the process and never unloaded; loading is safe from any thread.
#include <QString>

namespace plat {

class SharedLibrary {
public:
    // SoName: the name the library is installed under (libcurl.so.4, not libcurl.so).
    explicit SharedLibrary(const char* SoName);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return m_handle != nullptr; }
    // Why the library or one of its entry points is missing; empty while all is well.
    const QString& error() const { return m_error; }

    // Sets Entry to the library's function of that name; false (and error() says why) when
    // there is none or the library is not loaded.
    template <class F>
    bool resolve(F*& Entry, const char* Name)
    {
        Entry = reinterpret_cast<F*>(symbol(Name));
        return Entry != nullptr;
    }

private:
    void* symbol(const char* Name);

    void* m_handle = nullptr;
    QString m_soName;
    QString m_error;
};

} // namespace plat
