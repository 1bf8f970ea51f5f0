/*
 * Manages a desktop file in the autostart directory that starts one executable at login.
 * registerItem() writes the text built by entryText(), and status() reads the file back and
 * compares its Exec value with what execValue() gives for the same path. Nothing is cached between
 * calls, so changes made to the file from outside show up in the next status().
 */
#include "Platform/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString runningExecutable()
{
    // applicationFilePath() needs an application object; before one exists, the kernel's link to
    // the running binary is resolved instead. An unresolved link gives an empty path, which
    // registerItem() refuses.
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationFilePath();
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// Key-value pairs of the [Desktop Entry] group, values as written.
QHash<QString, QString> desktopEntryGroup(const QByteArray& bytes)
{
    QHash<QString, QString> values;
    bool inGroup = false;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[')) {
            // Each new header decides afresh, so keys of a later group cannot overwrite those of
            // the main one.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Lines without "=" or with nothing before it are skipped. Only the first "=" splits, so a
        // value may contain more of them, and a repeated key keeps its last value.
        if (inGroup && equals > 0) {
            values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
    }
    return values;
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem()
    : XdgAutostartLoginItem(runningExecutable(), QString::fromLatin1(defaultFileName))
{
}

XdgAutostartLoginItem::XdgAutostartLoginItem(QString executablePath, QString fileName)
    : m_executablePath(std::move(executablePath))
    , m_fileName(std::move(fileName))
{
}

QString XdgAutostartLoginItem::autostartDirectory()
{
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return QDir::cleanPath(config + QStringLiteral("/autostart"));
}

QString XdgAutostartLoginItem::entryPath() const
{
    return autostartDirectory() + u'/' + m_fileName;
}

// Escapes in two passes whose order matters: first as a quoted argument, then as a string value.
// The path /opt/a$b%c becomes "/opt/a\$b%%c" after the first and "/opt/a\\$b%%c" after the second,
// quotes included.
QString XdgAutostartLoginItem::execValue(const QString& executablePath)
{
    // Inside a quoted argument ", `, $ and \ take a backslash; a literal % is
    // written %% so it is not read as a field code.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : executablePath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        }
        if (c == u'%') {
            quoted += u'%';
        }
        quoted += c;
    }
    quoted += u'"';

    // The whole value is a string value, whose own escapes apply first when
    // it is read: backslashes double, control characters become escapes.
    QString value;
    for (const QChar c : quoted) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

QString XdgAutostartLoginItem::entryText() const
{
    // With a single arg() call the inserted path is not searched for place markers, so percent
    // signs in it survive.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Nevrel\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execValue(m_executablePath));
}

LoginItemStatus XdgAutostartLoginItem::status() const
{
    QFile file(entryPath());
    if (!file.exists()) {
        return LoginItemStatus::notFound;
    }
    // An entry that exists but cannot be read counts as not registered, since nothing shows what
    // it starts.
    if (!file.open(QIODevice::ReadOnly)) {
        return LoginItemStatus::notRegistered;
    }
    const QHash<QString, QString> entry = desktopEntryGroup(file.readAll());
    // Compares the escaped text as written, not the path it stands for. The same path quoted in
    // another way therefore counts as a different executable.
    const bool startsThisExecutable = entry.value(QStringLiteral("Type")) == QLatin1String("Application") &&
                                      entry.value(QStringLiteral("Exec")) == execValue(m_executablePath);
    // A missing key yields an empty string and so does not switch the entry off.
    const bool switchedOff = entry.value(QStringLiteral("Hidden")) == QLatin1String("true") ||
                             entry.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false");
    // Tested before switchedOff, so a disabled entry of another executable is not reported as
    // waiting for approval.
    if (!startsThisExecutable) {
        return LoginItemStatus::notRegistered;
    }
    // Switched off in the desktop's own settings: still ours, but waiting for
    // the user to allow it there again.
    return switchedOff ? LoginItemStatus::requiresApproval : LoginItemStatus::enabled;
}

bool XdgAutostartLoginItem::registerItem(QString& error)
{
    // Also catches the empty path, which is not absolute.
    if (!QDir::isAbsolutePath(m_executablePath)) {
        error = QStringLiteral("Der Pfad des Programms ist unbekannt.");
        return false;
    }
    const QString directory = autostartDirectory();
    if (!QDir().mkpath(directory)) {
        error = QStringLiteral("Der Ordner %1 konnte nicht angelegt werden.").arg(directory);
        return false;
    }
    // Written beside the target and renamed over it, so a crash never leaves
    // a half-written entry behind.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("%1 konnte nicht geschrieben werden: %2").arg(entryPath(), file.errorString());
        return false;
    }
    // Replaces the whole entry, so a Hidden key set earlier disappears and the item is enabled
    // again. A failed write needs no test here, because commit() then fails as well.
    file.write(entryText().toUtf8());
    if (!file.commit()) {
        error = QStringLiteral("%1 konnte nicht geschrieben werden: %2").arg(entryPath(), file.errorString());
        return false;
    }
    return true;
}

bool XdgAutostartLoginItem::unregisterItem(QString& error)
{
    QFile file(entryPath());
    // A missing file is already the wanted state, so removing the item twice succeeds.
    if (!file.exists() || file.remove()) {
        return true;
    }
    error = QStringLiteral("%1 konnte nicht entfernt werden: %2").arg(entryPath(), file.errorString());
    return false;
}
