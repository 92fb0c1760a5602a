#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "base/app_logger.h"
#include "platform/toolkit_language.h"

namespace toolkit_language {

// Without it a file dialog and a text field's menu speak English whatever the desktop's language,
// since the program's texts are Chinese and not the user's locale. The folder is where the
// toolkit's own files are: on Windows the one the program's qt.conf names (its data folder), on
// Linux the distribution's (qt6-translations-l10n on Debian).
void install() {
    static QTranslator* translator = nullptr;
    if (translator || !QCoreApplication::instance()) return;
    auto* t = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!t->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        AppLogger::warning(QStringLiteral("Desktop"), QStringLiteral("界面组件的中文翻译缺失：") + folder);
        delete t;
        return;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
}

}  // namespace toolkit_language
