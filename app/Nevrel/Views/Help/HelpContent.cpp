/*
 * Supplies the German texts and icon names of the help pages, and derives one web address. Wording
 * that depends on the installation is chosen by the flags in HelpFacts, so the same function can
 * return other steps or sentences with and without a relay server, a speech program or voices. The
 * functions keep no state and build their result anew on each call. Lists are returned in the
 * order in which HelpView shows them, and the setup steps get their numbers from that order.
 */
#include "Views/Help/HelpContent.h"

#include <QUrl>

namespace HelpContent {

// HelpView uses this text twice, for the entry in the list of topics and for the heading above the
// page.
QString title(HelpTopic topic)
{
    // There is no default case, so a compiler that checks enum switches can point out a topic
    // added without a text.
    switch (topic) {
    case HelpTopic::setup:
        return QStringLiteral("Setup");
    case HelpTopic::tips:
        return QStringLiteral("Tipps");
    case HelpTopic::troubleshooting:
        return QStringLiteral("Problemlösung");
    case HelpTopic::about:
        return QStringLiteral("Über");
    }
    // Reached only by a value that is none of the four enumerators, for instance one made by a
    // cast from int.
    return {};
}

// Works like title(): a new topic needs its case here too, or the line under its heading stays
// empty.
QString subtitle(HelpTopic topic)
{
    switch (topic) {
    case HelpTopic::setup:
        return QStringLiteral("So richtest du die App Schritt für Schritt ein.");
    case HelpTopic::tips:
        return QStringLiteral("Kleine Kniffe für den Alltag.");
    case HelpTopic::troubleshooting:
        return QStringLiteral("Wenn das App-Symbol rot ist.");
    case HelpTopic::about:
        return QStringLiteral("Version und Lizenzen.");
    }
    return {};
}

// The names have to exist in the icon set. IconSet gives a null icon for an unknown name, and the
// topic would then stand in the list without a picture.
QString icon(HelpTopic topic)
{
    switch (topic) {
    case HelpTopic::setup:
        return QStringLiteral("wrench-screwdriver");
    case HelpTopic::tips:
        return QStringLiteral("lightbulb");
    case HelpTopic::troubleshooting:
        return QStringLiteral("stethoscope");
    case HelpTopic::about:
        return QStringLiteral("info-circle");
    }
    return {};
}

// Starts with three fixed steps, adds the webhook part according to facts.relay and ends with two
// more fixed steps. That makes seven steps with a relay server and six without. The numbers come
// from the position alone, so a text must not refer to another step by its number.
QList<HelpBlock> setupSteps(const HelpFacts& facts)
{
    // The first member, the icon name, stays empty in each step, because HelpView draws a number
    // in its place.
    QList<HelpBlock> steps{
        {{},
         QStringLiteral("Symbol im Infobereich"),
         QStringLiteral(
             "Nach dem Start erscheint das Kamera-Symbol im Infobereich der Leiste. Grün heißt: verbunden. Ein "
             "Linksklick öffnet die Statusübersicht, ein Rechtsklick das Menü mit den Einstellungen. Zeigt dein "
             "Desktop keine Symbole im Infobereich (etwa GNOME ohne Erweiterung dafür), öffnet sich die "
             "Statusübersicht beim Start (beim ersten Start, sobald die Einrichtung endet) und zeigt dann auch die "
             "Kameras, „Einrichtung …“, „Einstellungen …“ und „Hilfe“; später öffnet sie ein erneuter Start von "
             "Nevrel.")},
        {{},
         QStringLiteral("Einrichtung"),
         QStringLiteral(
             "Beim ersten Start führt „Nevrel einrichten“ durch alles Nötige: Konsole wählen oder ihre Adresse "
             "eingeben, den API-Schlüssel der Konsole eintragen (den legst du in der Konsole an; „Konsole im "
             "Browser öffnen“ führt dorthin) und mit „Verbinden“ ihr Zertifikat bestätigen, die Kameras wählen, "
             "für jede festlegen, wann sie sich meldet, und auf Wunsch den WireGuard-Tunnel für unterwegs "
             "einrichten. Das Video holt die App selbst von der Konsole. Später erreichst du die Einrichtung über "
             "„Einrichtung …“ im Menü des Symbols oder in der Statusübersicht.")},
        {{},
         QStringLiteral("Eigene Stream-Adresse (optional)"),
         QStringLiteral(
             "Kameras der Konsole brauchen keine Stream-Adresse. Für eine andere Quelle trägst du unter "
             "Einstellungen › Kameras › Erweitert › „Stream-Adresse“ eine RTSP-Adresse ein (rtsp://); sie gilt "
             "dann statt des Streams der Konsole. Eine rtsps://-Adresse der Konsole stellt die App dabei auf ihre "
             "unverschlüsselte rtsp://-Form um.")},
    };
    if (facts.relay) {
        steps.append(
            {{},
             QStringLiteral("Webhooks (optional)"),
             QStringLiteral("Andere Systeme öffnen ein Popup über den Relay-Server: Schalte unter Einstellungen › "
                            "Kameras › Erweitert „Zusätzlich per Webhook auslösen“ ein und gib eine Webhook-ID ein; "
                            "die Aufruf-Adresse steht darunter zum Kopieren. Das Bearer-Token steht unter "
                            "Einstellungen › Allgemein › Erweitert › „Webhooks (Relay-Server)“.")});
        // This alarm calls the address and uses the token that the step before tells the reader to
        // find, so it has to come second.
        steps.append(
            {{},
             QStringLiteral("Alarm in der Konsole erstellen (optional)"),
             QStringLiteral("Erstelle im Alarm Manager der Konsole einen Alarm, der die Aufruf-Adresse der Kamera "
                            "aufruft. Wähle unter den erweiterten Einstellungen die Methode POST und Bearer-Anmeldung "
                            "mit dem Webhook-Token. Manche Konsolen-Versionen haben Probleme mit Vorschaubildern: "
                            "öffnet sich kein Popup, schalte sie aus.")});
    } else {
        // One step takes the place of the two above. It says where popups come from instead, so a
        // reader who looks for webhooks still finds an answer.
        steps.append(
            {{},
             QStringLiteral("Webhooks"),
             QStringLiteral("In dieser Installation ist kein Relay-Server eingerichtet: Popups kommen über die "
                            "Ereignisse der Konsole, Webhooks anderer Systeme erreichen die App nicht.")});
    }
    // This step and the next do not depend on the facts. They become numbers 6 and 7 with a relay
    // server, 5 and 6 without.
    steps.append(
        {{},
         QStringLiteral("Zugriff von unterwegs (optional)"),
         QStringLiteral("Ohne Weiteres funktioniert alles nur im Heimnetz. Für unterwegs richte unter Einstellungen › "
                        "Unterwegs den WireGuard-Tunnel mit der Konfigurationsdatei deines Gateways ein. Öffne keine "
                        "Ports der Konsole zum Internet.")});
    steps.append(
        {{},
         QStringLiteral("Encoding beachten"),
         QStringLiteral("Ton ohne Bild heißt: die Kamera nutzt das Encoding „Advanced“, dessen Codec das Popup nicht "
                        "abspielen kann. Stelle die Kamera auf „Standard“ oder „Enhanced“ um.")});
    return steps;
}

namespace {

// The announcement library as this installation can fill it.
QString announcementsText(const HelpFacts& facts)
{
    // head and tail enclose each variant of the text. The space at the end of head and the one at
    // the start of tail separate the sentences, since the pieces are joined without anything
    // between them.
    const QString head = QStringLiteral(
        "Im Popup gibt es „Ansage abspielen“, „Sprechen“ und den Schalter für den Kameraton. Halte "
        "„Sprechen“ gedrückt, um zu sprechen; Loslassen beendet es, auch außerhalb des Popups. Das Mikrofon "
        "wird auf die Lautstärke der Ansagen angeglichen. In den Ton-Einstellungen findest du die Wahl des "
        "Mikrofons, „Lautstärke Sprechen“, „Lautstärke Ansagen“ und die Liste der Ansagen (per Ziehen "
        "sortierbar). ");
    const QString tail = QStringLiteral(" Eine Protokolldatei hält jedes Gespräch fest.");
    // Announcements from text need both the program and a voice. If either is missing, the text
    // below describes recorded files only and gives the reason.
    if (facts.speechProgram && facts.voices) {
        return head +
               QStringLiteral("Eine Ansage ist eine Tondatei oder ein Text mit höchstens 1000 Zeichen, gesprochen "
                              "auf diesem Rechner von einer herunterladbaren deutschen Stimme. „Jetzt laden“ lädt "
                              "eine Stimme sofort, „Geladene Stimmen“ entfernt sie.") +
               tail;
    }
    // A missing program is the reason given first, whatever the voices flag says. With the program
    // present, the only way to get here is that voices is false, so the catalogue sentence fits.
    const QString why =
        facts.speechProgram
            ? QStringLiteral("der Stimmenkatalog dieser Installation nennt keine Stimme, die sich laden lässt.")
            : QStringLiteral("die Sprachausgabe Piper ist in dieser Installation nicht installiert.");
    // The reason follows a colon: it begins in lower case and brings its own full stop, and a new
    // reason has to keep to that form.
    return head +
           QStringLiteral("Eine Ansage ist hier eine MP3-Datei oder eine der fertigen Ansagen. Ansagen aus Text "
                          "gehen nicht: ") +
           why + tail;
}

} // namespace

// Returns nine tips, of which only the one about speaking changes with the facts. Each names an
// icon, which HelpView draws where a setup step has its number.
QList<HelpBlock> tips(const HelpFacts& facts)
{
    // The limits in these texts, such as half a second, 3 buttons, 600 seconds or 30 seconds, are
    // typed into the strings and not read from a constant. Whoever changes such a limit has to
    // change the sentence by hand.
    return {
        {QStringLiteral("rectangle-inset-topright"), QStringLiteral("Popup-Layout „Miniatur“"),
         QStringLiteral(
             "Standardmäßig erscheint jede Kamera zuerst als kleine Vorschau am Bildschirmrand, ohne Buttons. Ruht "
             "der Zeiger darauf, füllt sich daneben ein gelber Balken, und nach einer halben Sekunde wird das Popup "
             "groß und zeigt alle Buttons; verlässt du es, wird es wieder klein. Ein kurzer Klick schließt eine "
             "Miniatur. Die Linie darunter zeigt die verbleibende Zeit und wird kurz vor dem Ende gelb. In den "
             "Darstellungs-Einstellungen gibt es stattdessen „Voll“ (Popups öffnen sofort groß) und die Wahl der "
             "linken oder rechten Seite; Popups stapeln sich immer von oben.")},
        {QStringLiteral("rectangle-slash"), QStringLiteral("Popup schließen"),
         QStringLiteral(
             "Ein Links- oder Rechtsklick auf ein Popup schließt es sofort; Escape schließt es, solange der Zeiger "
             "darauf liegt (ein offenes Menü zuerst). Die Tastatur bleibt dabei bei dem Programm, in dem du "
             "gerade schreibst.")},
        {QStringLiteral("cursor-rays"), QStringLiteral("Fenster offen halten"),
         QStringLiteral("Solange der Zeiger über einem Popup liegt, Miniaturen eingeschlossen, bleibt es offen und "
                        "schließt sich nicht von selbst.")},
        {QStringLiteral("magnifier-plus"), QStringLiteral("Zoomen"),
         QStringLiteral(
             "Mausrad oder Zwei-Finger-Geste über dem Video zoomen hinein und heraus. Mit gedrückter Taste "
             "verschiebst du das gezoomte Bild. Im gezoomten Zustand schließt ein Rechtsklick das Popup, ein "
             "Linksklick nicht.")},
        {QStringLiteral("bell-slash"), QStringLiteral("Popups stummschalten"),
         QStringLiteral(
             "Der Stumm-Button oben rechts im Popup schaltet diese Kamera stumm; sein Menü bietet die Dauer an. "
             "Alle Kameras zugleich schaltest du über das App-Symbol oder in der Statusübersicht stumm; dort "
             "hebst du jede Stummschaltung auch jederzeit wieder auf.")},
        {QStringLiteral("bolt"), QStringLiteral("Aktions-Buttons"),
         QStringLiteral(
             "Bis zu 3 eigene Buttons pro Kamera, jeweils mit Titel, Webhook-URL, GET oder POST und optionalem "
             "Bearer-Token. Sie sitzen in der Leiste unten im Popup. Ein Klick ruft die URL auf, das Popup bleibt "
             "offen; der Button leuchtet kurz grün bei Erfolg und orange bei einem Fehler, die Einzelheiten stehen im "
             "Tooltip. „Testen“ in den Einstellungen probiert die URL vorher aus. Bei Kameras mit Lautsprecher kann "
             "ein Button auch oder stattdessen eine Ansage abspielen; dann ist die Adresse optional.")},
        {QStringLiteral("bell-badge"), QStringLiteral("Ereignisse"),
         QStringLiteral(
             "Regeln pro Kamera unter Einstellungen › Kameras › „Ereignisse“: bei Klingeln, Bewegung, Person, "
             "Fahrzeug, Tier oder "
             "Paket ruft die App einen Webhook auf und/oder spielt eine Ansage an der Kamera ab, auf Wunsch bis zu "
             "600 Sekunden verzögert. Regeln laufen auch ohne Popup und während der Stummschaltung; dieselbe Regel "
             "läuft höchstens alle 30 Sekunden. Ausgeführte Regeln stehen mit den letzten Ereignissen in der "
             "Statusübersicht.")},
        {QStringLiteral("mic"), QStringLiteral("Sprechen und Ansagen"), announcementsText(facts)},
        {QStringLiteral("shield"), QStringLiteral("Unterwegs"),
         QStringLiteral(
             "Mit der WireGuard-Datei deines Gateways erreicht die App die Konsole auch von unterwegs. "
             "Webhook-Buttons mit „http“ funktionieren nur, wenn ihr Ziel im Tunnel liegt; „https“-Buttons gehen "
             "direkt. „.local“-Namen lassen sich unterwegs nicht auflösen. Ein Endpunkt mit Namen, dessen "
             "Heimadresse wechselt, wird nach etwa drei Minuten ohne Antwort neu aufgelöst. Solange der Tunnel "
             "läuft, erreichen andere Programme deines Benutzers auf diesem Rechner, was die App weiterleitet; die "
             "Oberfläche der Konsole bleibt durch das geprüfte Zertifikat und den API-Schlüssel geschützt.")},
    };
}

// Joins three pieces of one sentence. The middle piece brings its own leading space and is empty
// without a relay server, so the first piece then runs straight into the comma of the last. With a
// relay server the sentence names both connections.
QString troubleshootingIntro(const HelpFacts& facts)
{
    return QStringLiteral("Ein rotes App-Symbol bedeutet: keine Verbindung zur Konsole") +
           (facts.relay ? QStringLiteral(" oder zum Relay-Server") : QString()) +
           QStringLiteral(", es können keine Popups ausgelöst werden. Den Grund nennen der Tooltip des Symbols, die "
                          "Statusübersicht und Einstellungen › Allgemein. Mögliche Ursachen:");
}

// Gives three causes that lie with the network or the console, and two more that lie with the
// relay server if there is one: five blocks or three.
QList<HelpBlock> troubleshootingTips(const HelpFacts& facts)
{
    QList<HelpBlock> tips{
        {QStringLiteral("wifi-exclamation"), QStringLiteral("Keine Netzwerkverbindung"),
         QStringLiteral("Prüfe die Netzwerkverbindung des Rechners. Das Symbol wird von selbst wieder grün.")},
        {QStringLiteral("shield"), QStringLiteral("Zertifikat der Konsole geändert"),
         QStringLiteral("Hast du die Konsole selbst erneuert oder zurückgesetzt, bestätige das neue Zertifikat unter "
                        "Einstellungen › Allgemein › „Neuem Zertifikat vertrauen“. Sonst vertraue ihm nicht.")},
        {QStringLiteral("key-fill"), QStringLiteral("API-Schlüssel abgelehnt"),
         QStringLiteral("Lege in der Konsole einen neuen API-Schlüssel an und trage ihn unter Einstellungen › "
                        "Allgemein › API-Schlüssel › „Ersetzen …“ ein.")},
    };
    // The same flag decides in troubleshootingIntro() whether the relay server is mentioned. The
    // two tests belong together, or the causes would name a server that the introduction leaves
    // out.
    if (facts.relay) {
        tips.append({QStringLiteral("arrows-circle"), QStringLiteral("Veraltete App-Version"),
                     QStringLiteral("Der Relay-Server weist veraltete Versionen ab. Aktualisiere über das App-Symbol "
                                    "(„Auf neue Version aktualisieren“), sobald ein Update angeboten wird.")});
        tips.append({QStringLiteral("wrench-screwdriver"), QStringLiteral("Server-Wartung"),
                     QStringLiteral("Vielleicht wird der Relay-Server gerade gewartet. Die Verbindung kommt nach ein "
                                    "paar Minuten von selbst zurück.")});
    }
    return tips;
}

// The version is appended as given, without a check of its form.
QString aboutHeadline(const QString& shortVersion)
{
    return QStringLiteral("Nevrel ") + shortVersion;
}

// Returns four paragraphs in a fixed order, and only the last one depends on the facts. The voices
// flag plays no part here, because the licences listed are those of the speech program and its
// libraries.
QStringList aboutParagraphs(const HelpFacts& facts)
{
    // Both variants list the same components with their versions and licences, so an update of one
    // of them has to be entered twice. The second is worded in the conditional and adds that the
    // program is not installed.
    const QString speech =
        facts.speechProgram
            ? QStringLiteral("Ansagen aus Text spricht Piper 2023.11.14-2 (MIT) mit espeak-ng (GPL-3.0 oder neuer), "
                             "piper-phonemize (MIT), onnxruntime 1.14.1 (MIT), fmt und spdlog (MIT). Piper ist ein "
                             "eigenes Programm, das getrennt installiert wird und als eigener Prozess läuft; die App "
                             "selbst steht daher nicht unter der GPL. Die genauen Quellen, die Lizenz jeder Stimme und "
                             "alle Lizenztexte folgen unten.")
            : QStringLiteral("Ansagen aus Text spräche Piper 2023.11.14-2 (MIT) mit espeak-ng (GPL-3.0 oder neuer), "
                             "piper-phonemize (MIT), onnxruntime 1.14.1 (MIT), fmt und spdlog (MIT), ein eigenes "
                             "Programm, das getrennt installiert wird und als eigener Prozess läuft. In dieser "
                             "Installation ist es nicht installiert. Alle Lizenztexte folgen unten.");
    // The speech paragraph says that the licence texts follow below; HelpView places them under
    // the last paragraph, so the texts and the page layout depend on each other.
    return {
        QStringLiteral("Der Tunnel für unterwegs ist eine eigene WireGuard-Implementierung auf dem Netzwerk-Stack lwIP "
                       "(BSD-Lizenz), mit libsodium (ISC-Lizenz) und OpenSSL (Apache-Lizenz 2.0). WireGuard ist eine "
                       "eingetragene Marke von Jason A. Donenfeld."),
        QStringLiteral("Die App nutzt Qt (LGPL-3.0), FFmpeg (LGPL-2.1 oder neuer), Opus (BSD-Lizenz), libarchive "
                       "(BSD-Lizenz) und QtKeychain (BSD-Lizenz) als Bibliotheken des Systems."),
        QStringLiteral(
            "Die beiden fertigen Ansagen unter den Ressourcen der App wurden mit der Sprachsynthese espeak-ng "
            "erzeugt."),
        speech,
    };
}

// Takes the host and port from the manifest's address and puts a fixed path on them. A manifest
// served on port 8443 of some host gives a mirror on port 8443 of the same host, whatever the
// manifest's own path is. An empty result tells HelpView to show no link.
QString sourceMirrorUrl(const QString& manifestUrl)
{
    // In strict mode a malformed address, such as one with a bare space in it, is invalid; the
    // default mode would try to repair it.
    const QUrl manifest(manifestUrl, QUrl::StrictMode);
    // QUrl stores the scheme in lower case, so the comparison also accepts an address written with
    // capitals. The host is tested separately, because an address can be valid without one.
    if (!manifest.isValid() || manifest.scheme() != QLatin1String("https") || manifest.host().isEmpty()) {
        return {};
    }
    // Built up from an empty address and not by editing the manifest's, so a user name, query or
    // fragment in that one is not carried over.
    QUrl mirror;
    mirror.setScheme(QStringLiteral("https"));
    mirror.setHost(manifest.host());
    // port() is -1 when the address names none, and setPort(-1) then leaves it out here too.
    mirror.setPort(manifest.port());
    // The folder repeats the Piper version named in aboutParagraphs(), so the two have to change
    // together.
    mirror.setPath(QStringLiteral("/apps/nevrel/piper-source/2023.11.14-2/"));
    // An address that QUrl finds invalid after all becomes an empty string, the same answer as for
    // a refused manifest.
    return mirror.isValid() ? mirror.toString() : QString();
}

} // namespace HelpContent
