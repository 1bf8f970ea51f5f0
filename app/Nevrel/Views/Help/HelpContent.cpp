#include "Views/Help/HelpContent.h"

#include <QUrl>

namespace HelpContent {

QString title(HelpTopic topic)
{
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
    return {};
}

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

QList<HelpBlock> setupSteps()
{
    return {
        {{},
         QStringLiteral("Symbol im Infobereich"),
         QStringLiteral(
             "Nach dem Start erscheint das Kamera-Symbol im Infobereich der Leiste. Grün heißt: mit dem Server "
             "verbunden. Ein Linksklick öffnet die Statusübersicht, ein Rechtsklick das Menü mit den Einstellungen.")},
        {{},
         QStringLiteral("Webhook-URL kopieren"),
         QStringLiteral(
             "Ganz oben in den Einstellungen steht deine persönliche Webhook-URL. Du brauchst sie gleich in Protect.")},
        {{},
         QStringLiteral("Kamera anlegen"),
         QStringLiteral(
             "Lege für jede Kamera einen Eintrag an und gib ihm einen Slug (zum Beispiel „haustuer“). Er ersetzt "
             "den Platzhalter in der Webhook-URL.")},
        {{},
         QStringLiteral("RTSP-Stream eintragen"),
         QStringLiteral(
             "Nimm den RTSP-Link aus den Kamera-Einstellungen in Protect, am besten den Stream mittlerer Qualität: "
             "der hohe ist unnötig groß und verlangsamt den Verbindungsaufbau. Trage ihn im Kamera-Eintrag ein.")},
        {{},
         QStringLiteral("Alarm in Protect erstellen"),
         QStringLiteral(
             "Erstelle im Alarm Manager der Konsole einen Alarm, der einen Webhook mit der URL und dem Slug der "
             "Kamera aufruft. Wähle unter den erweiterten Einstellungen die Methode POST und Bearer-Anmeldung mit "
             "dem Webhook-Token und schalte Vorschaubilder ein. Manche Konsolen-Versionen haben Probleme mit "
             "Vorschaubildern: öffnet sich kein Popup, schalte sie wieder aus.")},
        {{},
         QStringLiteral("Zugriff von unterwegs (optional)"),
         QStringLiteral(
             "Ohne Weiteres funktioniert alles nur im Heimnetz. Für unterwegs richte in den Einstellungen den "
             "WireGuard-Tunnel mit der Konfigurationsdatei deines Gateways ein. Öffne keine Ports der Konsole "
             "zum Internet.")},
        {{},
         QStringLiteral("Encoding beachten"),
         QStringLiteral(
             "Ton ohne Bild heißt: die Kamera nutzt das Encoding „Advanced“, dessen Codec das Popup nicht abspielen "
             "kann. Stelle die Kamera auf „Standard“ oder „Enhanced“ um.")},
    };
}

QList<HelpBlock> tips()
{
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
             "Alle Kameras zugleich schaltest du über das App-Symbol stumm; dort hebst du jede Stummschaltung "
             "auch jederzeit wieder auf.")},
        {QStringLiteral("bolt"), QStringLiteral("Aktions-Buttons"),
         QStringLiteral(
             "Bis zu 3 eigene Buttons pro Kamera, jeweils mit Titel, Webhook-URL, GET oder POST und optionalem "
             "Bearer-Token. Sie sitzen in der Leiste unten im Popup. Ein Klick ruft die URL auf, das Popup bleibt "
             "offen; der Button leuchtet kurz grün bei Erfolg und orange bei einem Fehler, die Einzelheiten stehen im "
             "Tooltip. „Testen“ in den Einstellungen probiert die URL vorher aus. Bei Kameras mit Lautsprecher kann "
             "ein Button auch oder stattdessen eine Ansage abspielen; dann ist die Adresse optional.")},
        {QStringLiteral("bell-badge"), QStringLiteral("Ereignisse"),
         QStringLiteral(
             "Regeln pro Kamera in den Ereignis-Einstellungen: bei Klingeln, Bewegung, Person, Fahrzeug, Tier oder "
             "Paket ruft die App einen Webhook auf und/oder spielt eine Ansage an der Kamera ab, auf Wunsch bis zu "
             "600 Sekunden verzögert. Regeln laufen auch ohne Popup und während der Stummschaltung; dieselbe Regel "
             "läuft höchstens alle 30 Sekunden. Ausgeführte Regeln stehen mit den letzten Ereignissen in der "
             "Statusübersicht.")},
        {QStringLiteral("mic"), QStringLiteral("Sprechen und Ansagen"),
         QStringLiteral(
             "Im Popup gibt es „Ansage abspielen“, „Sprechen“ und den Schalter für den Kameraton. Halte "
             "„Sprechen“ gedrückt, um zu sprechen; Loslassen beendet es, auch außerhalb des Popups. Das Mikrofon "
             "wird auf die Lautstärke der Ansagen angeglichen. In den Ton-Einstellungen findest du die Wahl des "
             "Mikrofons, „Lautstärke Sprechen“, „Lautstärke Ansagen“ und die Liste der Ansagen (per Ziehen "
             "sortierbar; eine Tondatei oder ein Text mit höchstens 1000 Zeichen, gesprochen auf diesem Rechner von "
             "einer herunterladbaren deutschen Stimme). „Jetzt laden“ lädt eine Stimme sofort, „Geladene Stimmen“ "
             "entfernt sie. Eine Protokolldatei hält jedes Gespräch fest.")},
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

QString troubleshootingIntro()
{
    return QStringLiteral(
        "Ein rotes App-Symbol bedeutet: keine Verbindung zum Server, es können keine Popups ausgelöst "
        "werden. Mögliche Ursachen:");
}

QList<HelpBlock> troubleshootingTips()
{
    return {
        {QStringLiteral("wifi-exclamation"), QStringLiteral("Keine Internetverbindung"),
         QStringLiteral("Prüfe die Internetverbindung des Rechners. Das Symbol wird von selbst wieder grün.")},
        {QStringLiteral("arrows-circle"), QStringLiteral("Veraltete App-Version"),
         QStringLiteral("Der Server weist veraltete Versionen ab. Aktualisiere über das App-Symbol („Auf neue Version "
                        "aktualisieren“), sobald ein Update angeboten wird.")},
        {QStringLiteral("wrench-screwdriver"), QStringLiteral("Server-Wartung"),
         QStringLiteral(
             "Vielleicht wird gerade gewartet. Die Verbindung kommt nach ein paar Minuten von selbst zurück.")},
    };
}

QString aboutHeadline(const QString& shortVersion)
{
    return QStringLiteral("Nevrel ") + shortVersion;
}

QStringList aboutParagraphs()
{
    return {
        QStringLiteral("Der Tunnel für unterwegs ist eine eigene WireGuard-Implementierung auf dem Netzwerk-Stack lwIP "
                       "(BSD-Lizenz), mit libsodium (ISC-Lizenz) und OpenSSL (Apache-Lizenz 2.0). WireGuard ist eine "
                       "eingetragene Marke von Jason A. Donenfeld."),
        QStringLiteral("Die App nutzt Qt (LGPL-3.0), FFmpeg (LGPL-2.1 oder neuer), Opus (BSD-Lizenz), libarchive "
                       "(BSD-Lizenz) und QtKeychain (BSD-Lizenz) als Bibliotheken des Systems."),
        QStringLiteral(
            "Die beiden fertigen Ansagen unter den Ressourcen der App wurden mit der Sprachsynthese espeak-ng "
            "erzeugt."),
        QStringLiteral(
            "Ansagen aus Text spricht Piper 2023.11.14-2 (MIT) mit espeak-ng (GPL-3.0 oder neuer), "
            "piper-phonemize (MIT), onnxruntime 1.14.1 (MIT), fmt und spdlog (MIT). Piper ist ein eigenes "
            "Programm, das getrennt installiert wird und als eigener Prozess läuft; die App selbst steht daher "
            "nicht unter der GPL. Die genauen Quellen, die Lizenz jeder Stimme und alle Lizenztexte folgen "
            "unten."),
    };
}

QString sourceMirrorUrl(const QString& manifestUrl)
{
    const QUrl manifest(manifestUrl, QUrl::StrictMode);
    if (!manifest.isValid() || manifest.scheme() != QLatin1String("https") || manifest.host().isEmpty()) {
        return {};
    }
    QUrl mirror;
    mirror.setScheme(QStringLiteral("https"));
    mirror.setHost(manifest.host());
    mirror.setPort(manifest.port());
    mirror.setPath(QStringLiteral("/apps/nevrel/piper-source/2023.11.14-2/"));
    return mirror.isValid() ? mirror.toString() : QString();
}

} // namespace HelpContent
