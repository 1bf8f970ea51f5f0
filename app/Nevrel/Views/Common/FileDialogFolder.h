#pragma once

#include <QString>

// The folder a file dialog starts in: the folder of the file last chosen
// in it while the program runs, else the home folder; never the folder
// the program was started from.
class FileDialogFolder {
public:
    // The last folder while it still exists, else the home folder.
    QString start() const;
    // Notes the folder of a file the person chose.
    void remember(const QString& chosenFile);

private:
    QString m_last;
};
