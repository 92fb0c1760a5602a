#include "platform/optional_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace optional_module {

QString folder() {
    // The app library lives elsewhere than the program that loads it (the Windows program's data
    // folder, the tests, the benchmarks): the modules lie beside the library.
#ifdef Q_OS_WIN
    HMODULE self = nullptr;
    wchar_t path[MAX_PATH];
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&folder), &self)) {
        const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
        if (n > 0 && n < MAX_PATH) return QFileInfo(QString::fromWCharArray(path, int(n))).absolutePath();
    }
    return QCoreApplication::applicationDirPath();
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&folder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
#endif
}

QFunctionPointer resolve(const char* name, const char* symbol, QString* error) {
    static QMutex mutex;
    static QHash<QByteArray, QLibrary*> loaded;
    const QMutexLocker lock(&mutex);
    QLibrary*& library = loaded[QByteArray(name)];
    if (!library) {
#ifdef Q_OS_WIN
        const QString file = QString::fromLatin1(name) + QStringLiteral(".dll");
#else
        const QString file = QStringLiteral("lib") + QString::fromLatin1(name) + QStringLiteral(".so");
#endif
        // Never unloaded: objects and callbacks of the module live until the program ends.
        library = new QLibrary(QDir(folder()).filePath(file));
        library->setLoadHints(QLibrary::PreventUnloadHint);
    }
    if (!library->isLoaded() && !library->load()) {
        if (error) *error = library->errorString();
        return nullptr;
    }
    QFunctionPointer entry = library->resolve(symbol);
    if (!entry && error) *error = library->errorString();
    return entry;
}

}  // namespace optional_module
