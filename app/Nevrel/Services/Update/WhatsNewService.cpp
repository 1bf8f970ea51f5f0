/*
 * Works out which release notes to show after an update. The version stored from an earlier launch
 * is compared with the current one, and the changelog entries in between are returned, or nothing
 * when there is no reason to show a window. Versions are compared number by number through
 * components() and compare(), both for this decision and for choosing entries. The stored version
 * is read but not updated here, so the same call gives the same answer until the caller changes
 * it.
 */
#include "Services/Update/WhatsNewService.h"

#include "Platform/UserDefaults.h"

#include <limits>

namespace WhatsNewService {

namespace {

// Splits a version into its numbers. Empty pieces are dropped, so "3..1" becomes 3, 1, and
// characters other than digits are skipped, so "v3.1" also becomes 3, 1.
QList<qint64> components(const QString& version)
{
    QList<qint64> result;
    for (const QString& piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        qint64 value = 0;
        bool overflow = false;
        bool anyDigit = false;
        for (const QChar c : piece) {
            if (!c.isDigit()) {
                continue;
            }
            anyDigit = true;
            const int digit = c.digitValue();
            // Tests before multiplying, since signed overflow is undefined. At 922337203685477580
            // a further 7 still fits and gives the largest qint64; for an 8 the bound drops to
            // 922337203685477579 and the piece counts as overflowing.
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10) {
                overflow = true;
                break;
            }
            value = value * 10 + digit;
        }
        // A piece without digits or with too large a number still takes its place as 0, so later
        // pieces keep their position: "3.x.2" becomes 3, 0, 2.
        result.append(anyDigit && !overflow ? value : 0);
    }
    return result;
}

} // namespace

// The first differing number decides. 2.10.0 is greater than 2.9.0 because 10 > 9, where a
// comparison as text would say the opposite.
std::strong_ordering compare(const QString& left, const QString& right)
{
    const QList<qint64> a = components(left);
    const QList<qint64> b = components(right);
    const qsizetype length = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        // The shorter version is filled up with zeros, so "3.1" equals "3.1.0".
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return x <=> y;
        }
    }
    return std::strong_ordering::equal;
}

std::optional<WhatsNewInfo> pendingUpdateInfo(const QString& currentVersion, const UserDefaults& defaults,
                                              const QList<ChangelogEntry>& entries)
{
    QString last;
    // An empty stored value is treated like an absent one; the settings key then tells a fresh
    // installation from an older one.
    if (const auto stored = defaults.data(lastLaunchedVersionKey); stored && !stored->isEmpty()) {
        last = QString::fromUtf8(*stored);
    } else if (!defaults.contains(settingsKey)) {
        return std::nullopt; // a fresh installation
    } else {
        // 1.0.0 lies below the oldest changelog entry, 1.1.0, so such users get the notes of all
        // listed releases up to the current one.
        last = QStringLiteral("1.0.0"); // settings older than the key
    }
    // Covers a repeated launch of the same version as well as a step back: with 3.1.1 stored and
    // 3.0.0 running there is nothing to announce.
    if (compare(last, currentVersion) != std::strong_ordering::less) {
        return std::nullopt;
    }
    WhatsNewInfo info{last, currentVersion, {}};
    for (const ChangelogEntry& entry : entries) {
        // The lower end is excluded and the upper one included. From 3.0.0 to 3.1.0 this picks
        // 3.0.1 and 3.1.0; it leaves out 3.0.0, which the user has already run, and 3.1.1, which
        // is newer than the running version. The entries keep the order of the list passed in.
        if (compare(entry.version, last) == std::strong_ordering::greater &&
            compare(entry.version, currentVersion) != std::strong_ordering::greater) {
            info.entries.append(entry);
        }
    }
    // A release without notes of its own, such as 3.1.2 following 3.1.1 with no entry between
    // them, opens no empty window.
    if (info.entries.isEmpty()) {
        return std::nullopt;
    }
    return info;
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Entries stand newest first, and pendingUpdateInfo does not sort, so a new release
// belongs at the top to be shown first. The version text must be one that compare() can order; the
// notes themselves are shown to German-speaking users.
const QList<ChangelogEntry>& changelog()
{
    static const QList<ChangelogEntry> entries = {
        {QStringLiteral("3.1.1"),
         {QStringLiteral("Popups öffnen sich nach dem Aufwachen aus dem Ruhezustand wieder zuverlässig.")}},
        {QStringLiteral("3.1.0"),
         {QStringLiteral(
             "Neue Stimmen für Ansagen: Texte werden jetzt mit einer herunterladbaren deutschen Stimme gesprochen.")}},
        {QStringLiteral("3.0.1"),
         {QStringLiteral("Sprechen über die Kamera startet schneller und bricht beim Loslassen sicher ab."),
          QStringLiteral("Die Lautstärke der Ansagen wird an die des Mikrofons angeglichen.")}},
        {QStringLiteral("3.0.0"),
         {QStringLiteral("Zugriff von unterwegs über einen eigenen WireGuard-Tunnel, ganz ohne VPN-App."),
          QStringLiteral("Die Einrichtung führt Schritt für Schritt durch Konsole, API-Schlüssel und Kameras."),
          QStringLiteral("Ereignisse kommen jetzt auch direkt von der Konsole, nicht nur über den Server."),
          QStringLiteral("Das Zertifikat der Konsole wird beim ersten Verbinden bestätigt und danach geprüft."),
          QStringLiteral("Ein neues Einstellungsfenster mit Reitern für Allgemein, Darstellung, Kameras und Ton.")}},
        {QStringLiteral("2.6.1"),
         {QStringLiteral("Miniaturen springen beim Vergrößern nicht mehr an den Bildschirmrand."),
          QStringLiteral("Der Stumm-Status im Menü zeigt die richtige Endzeit.")}},
        {QStringLiteral("2.6.0"),
         {QStringLiteral("Popup-Buttons können auch eine Ansage an der Kamera abspielen."),
          QStringLiteral("Jede Kamera kann einen eigenen Bildausschnitt für ihr Popup haben.")}},
        {QStringLiteral("2.5.1"), {QStringLiteral("Standbilder ersetzen das Video, wenn der Stream ausfällt.")}},
        {QStringLiteral("2.5.0"),
         {QStringLiteral(
              "Regeln für Ereignisse: Webhooks und Ansagen bei Klingeln, Bewegung, Person, Fahrzeug, Tier oder Paket."),
          QStringLiteral("Die letzten Ereignisse stehen mit Vorschaubild in der Statusübersicht.")}},
        {QStringLiteral("2.4.2"), {QStringLiteral("Zoomen per Mausrad bleibt beim Verschieben des Bildes erhalten.")}},
        {QStringLiteral("2.4.1"),
         {QStringLiteral("Tastenkürzel funktionieren wieder nach einem Wechsel der Tastaturbelegung."),
          QStringLiteral("Fokus-Modi unterdrücken Popups jetzt auch nach einem Neustart.")}},
        {QStringLiteral("2.4.0"), {QStringLiteral("Globale Tastenkürzel öffnen eine Kamera von überall.")}},
        {QStringLiteral("2.3.0"),
         {QStringLiteral("Popups lassen sich für eine Stunde oder 15 Minuten stummschalten."),
          QStringLiteral("Stummzeiten pro Kamera nach Wochentag und Uhrzeit."),
          QStringLiteral("Das App-Symbol zeigt ein „Zzz“, solange Popups stumm sind.")}},
        {QStringLiteral("2.2.0"),
         {QStringLiteral("Eigene Aktions-Buttons im Popup rufen Webhooks auf."),
          QStringLiteral("Ein Häkchen oder Warndreieck zeigt, ob die Aktion geklappt hat.")}},
        {QStringLiteral("2.1.1"), {QStringLiteral("Der Kameraton startet leiser und blendet sanft ein.")}},
        {QStringLiteral("2.1.0"),
         {QStringLiteral("Neues Popup-Layout „Miniatur“: kleine Vorschau am Rand, groß beim Darüberfahren."),
          QStringLiteral("Popups stapeln sich von oben, links oder rechts nach Wahl."),
          QStringLiteral("Die verbleibende Zeit steht als Linie unter jeder Miniatur."),
          QStringLiteral("Ein Hinweis am Bildschirmrand zeigt neue Popups auf einem anderen Bildschirm an.")}},
        {QStringLiteral("2.0.0"),
         {QStringLiteral("Live-Video startet deutlich schneller."),
          QStringLiteral("Popups schließen sich nicht, solange der Mauszeiger darüber liegt."),
          QStringLiteral("Klick auf ein Popup schließt es sofort."),
          QStringLiteral("Zoomen mit Mausrad oder zwei Fingern."),
          QStringLiteral("Ton der Kamera ein- und ausschaltbar."),
          QStringLiteral("Mehrere Kameras gleichzeitig, jede in ihrem eigenen Popup."),
          QStringLiteral("Einstellungen lassen sich exportieren und importieren."),
          QStringLiteral("Automatische Updates mit geprüfter Signatur."),
          QStringLiteral("Hell- und Dunkelmodus für alle Fenster."),
          QStringLiteral("Start bei der Anmeldung einstellbar."),
          QStringLiteral("Neue Hilfe mit Einrichtung, Tipps und Problemlösung.")}},
        {QStringLiteral("1.1.1"), {QStringLiteral("Verbindungsabbrüche zum Server werden schneller erkannt.")}},
        {QStringLiteral("1.1.0"),
         {QStringLiteral("Ein Glockenton kündigt neue Popups an."),
          QStringLiteral("Das App-Symbol wird rot, wenn keine Verbindung besteht.")}},
    };
    return entries;
}

} // namespace WhatsNewService
