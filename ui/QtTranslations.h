#pragma once

class QLocale;

// Qt's own texts (standard buttons, the file, folder and colour dialogs, the
// edits' context menus) in the operator's language: the distribution's
// translation of Qt for the locale, from Qt's translations folder. Replaces a
// translation installed by an earlier call. False when there is none for the
// locale: Qt's texts then stay in English. The dialogs' own texts are French
// already and are not translated. UI thread, after the QApplication is made.
bool InstallQtTranslations(const QLocale& locale);
