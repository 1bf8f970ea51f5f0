/*
 * Builds the German message for a refused configuration file. The kind selects the sentence; for
 * values out of range, fieldText supplies each one's label, stored key, unit and limits, and the
 * parts are joined into one sentence. The limits come from SettingRange, which the import also
 * checks against, so message and check agree.
 */
#include "Models/ConfigTransferError.h"

#include "Models/SettingRange.h"

#include <QStringList>

namespace {

struct FieldText {
    QString label;
    QString key;
    QString unit;
    SettingRange range;
};

// A new Field needs a case here, or its part of the message would have an empty label, key and
// unit.
FieldText fieldText(ConfigTransferError::Field field)
{
    switch (field) {
    case ConfigTransferError::Field::edgeMargin:
        return {QStringLiteral("Randabstand"), QStringLiteral("edgeMargin"), QStringLiteral("px"),
                SettingRange::edgeMargin()};
    case ConfigTransferError::Field::autoCloseTimeout:
        return {QStringLiteral("Automatisch schließen"), QStringLiteral("autoCloseTimeout"), QStringLiteral("s"),
                SettingRange::autoCloseTimeout()};
    }
    return {};
}

} // namespace

QString ConfigTransferError::description() const
{
    switch (m_kind) {
    case Kind::unreadable:
        return QStringLiteral("Die Datei ist keine gültige Konfiguration.");
    case Kind::unsupportedVersion:
        return QStringLiteral("Die Konfiguration wurde mit einer neueren App-Version erstellt (Format %1). "
                              "Bitte aktualisiere die App und versuche es erneut.")
            .arg(m_version);
    case Kind::outOfRange: {
        // Every value named, so that one look at the file mends them all.
        QStringList named;
        for (const OutOfRange& value : m_outOfRange) {
            const FieldText text = fieldText(value.field);
            // %4 stands twice, so the unit follows both the file's value and the upper limit. The
            // value gets 15 significant digits because the default of 6 would show 100.00001 as
            // 100, and a value just past a limit could then look like the limit itself.
            named.append(QStringLiteral("„%1“ (%2) ist %3 %4, möglich sind %5 bis %6 %4")
                             .arg(text.label, text.key, QString::number(value.value, 'g', 15), text.unit,
                                  QString::number(text.range.lowest), QString::number(text.range.highest)));
        }
        return QStringLiteral("Die Datei ist keine gültige Konfiguration: %1. Es wurde nichts übernommen.")
            .arg(named.join(QStringLiteral("; ")));
    }
    }
    return {};
}
