#pragma once

class QCoreApplication;
class QTranslator;

// Qt's own texts in German: the standard buttons of message boxes, the
// file dialogs, the context menus of text fields. The translations come
// from the system's Qt (package qt6-translations-l10n).
class QtTranslations {
public:
    // Installs them on the application, which takes the translator;
    // false (and a log line) when the system has none.
    static bool install(QCoreApplication& application);
};
