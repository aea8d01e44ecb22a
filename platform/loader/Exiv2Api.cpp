#include "platform/loader/Exiv2Api.h"

#include "platform/fs/FileName.h"
#include "platform/loader/SharedLibrary.h"

#include <QFileInfo>

namespace plat {

namespace {

// The module stands beside the program. Test programs live in other folders than the module and
// their run paths do not name it, so its path is made from the running executable's folder; the
// bare name (the run path, LD_LIBRARY_PATH) only when it is not there.
QByteArray modulePath()
{
    const QString name = QStringLiteral(PIVORA_EXIV2_MODULE);
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!exe.isEmpty()) {
        const QString beside = QFileInfo(exe).path() + u'/' + name;
        if (QFileInfo::exists(beside))
            return plat::encodeFileName(beside);
    }
    return plat::encodeFileName(name);
}

} // namespace

const Exiv2Api& exiv2Api()
{
    static const Exiv2Api api = [] {
        static SharedLibrary library(modulePath().constData());
        Exiv2Api a;
        bool all = true;
#define PIVORA_EXIV2_ENTRY(name) all = library.resolve(a.name, "pivora_exiv2_" #name) && all;
        PIVORA_EXIV2_ENTRIES(PIVORA_EXIV2_ENTRY)
#undef PIVORA_EXIV2_ENTRY
        if (!all) {
            a = Exiv2Api();
            a.error = library.error();
        }
        return a;
    }();
    return api;
}

} // namespace plat
