#pragma once

#include "AppCore/Date.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

// The short German texts that several views build from dates, times and
// settings. Times are 24-hour, days are Gregorian calendar days in the time
// zone the caller passes (normally the system's), and `now` is the caller's
// current moment.
class DisplayText {
public:
    // "HH:mm" and "HH:mm:ss"
    static QString time(Date date, const QTimeZone& timeZone);
    static QString timeWithSeconds(Date date, const QTimeZone& timeZone);

    // "Person · Haustür · 14:03:27": kind (when not blank), camera name
    // ("Kamera" when blank) and time, with or without seconds.
    static QString popupChip(const std::optional<QString>& kind, const QString& camera, Date date, bool seconds,
                             const QTimeZone& timeZone);

    // The time today, "gestern" yesterday, else "dd.MM.".
    static QString shortTime(Date date, Date now, const QTimeZone& timeZone);
    // "heute, HH:mm", "gestern, HH:mm", else "dd.MM., HH:mm".
    static QString dayAndTime(Date date, Date now, const QTimeZone& timeZone);
    // "bis HH:mm", "bis morgen, HH:mm", else "bis dd.MM., HH:mm".
    static QString until(Date date, Date now, const QTimeZone& timeZone);

    // "stumm bis …" while muted; else the trigger labels (and "Webhook")
    // joined with ", ", or "Aus" when there are none.
    static QString cameraState(const QStringList& triggerLabels, bool webhook, const std::optional<Date>& mutedUntil,
                               Date now, const QTimeZone& timeZone);

    // The trimmed address without a leading "https://" or "http://" (in
    // any letter case); the rest keeps its case.
    static QString actionAddress(const QString& address);
    static QString version(const QString& shortVersion);
    // "Update auf X installieren" for an offered version that differs from
    // the current one, else "Update installieren".
    static QString updateButton(const std::optional<QString>& targetShort, const QString& currentShort);
    // What a popup button does: "adresse", "adresse + Ton", "Ton „Name“" or "".
    static QString actionTarget(const QString& url, const std::optional<QString>& soundName);

    // The text in German quotation marks: „text“.
    static QString quoted(const QString& text);
};
