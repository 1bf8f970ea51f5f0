#include "Models/ConfigTransferError.h"

#include "Models/SettingRange.h"

namespace {

struct FieldText {
    QString label;
    QString key;
    QString unit;
    SettingRange range;
};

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
        const FieldText text = fieldText(m_field);
        return QStringLiteral("Die Datei ist keine gültige Konfiguration: „%1“ (%2) ist %3 %4, möglich sind %5 bis "
                              "%6 %4. Es wurde nichts übernommen.")
            .arg(text.label, text.key, QString::number(m_value, 'g', 15), text.unit, QString::number(text.range.lowest),
                 QString::number(text.range.highest));
    }
    }
    return {};
}
