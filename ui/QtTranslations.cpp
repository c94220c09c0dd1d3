#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace {

// Owned by the application, so it goes with it.
QPointer<QTranslator> s_pQtTranslator;

} // namespace

bool InstallQtTranslations(const QLocale& locale)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return false;
    }
    if (s_pQtTranslator) {
        QCoreApplication::removeTranslator(s_pQtTranslator);
        delete s_pQtTranslator;
    }
    auto* translator = new QTranslator(app);
    // Tries qtbase_<language>_<territory>.qm, then qtbase_<language>.qm, for
    // each of the locale's languages in turn.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    s_pQtTranslator = translator;
    return true;
}
