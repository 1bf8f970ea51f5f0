#include "Platform/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

namespace {
Q_LOGGING_CATEGORY(lcTranslations, "nevrel.translations")
}

bool QtTranslations::install(QCoreApplication& application)
{
    auto* translator = new QTranslator(&application);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qt"), QStringLiteral("_"),
                          folder)) {
        qCWarning(lcTranslations).noquote() << "No German Qt translations in" << folder
                                            << "- standard buttons stay English (package qt6-translations-l10n)";
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
