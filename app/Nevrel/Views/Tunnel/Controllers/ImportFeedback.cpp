#include "Views/Tunnel/Controllers/ImportFeedback.h"

ImportFeedback ImportFeedback::from(const TunnelImporter::Result& result)
{
    if (const auto* outcome = std::get_if<TunnelImporter::Outcome>(&result))
        return imported(outcome->summary.endpoint, outcome->warning);
    return failed(std::get<TunnelImporter::Failure>(result).errorDescription());
}

std::optional<ImportFeedback> ImportFeedback::forTunnelStep(const std::optional<ImportFeedback>& last,
                                                            const TunnelRecord& record)
{
    if (last)
        return last;
    if (record.summary)
        return imported(record.summary->endpoint);
    return std::nullopt;
}

QString ImportFeedback::line() const
{
    if (kind == Kind::failed)
        return text;
    if (warning)
        return *warning;
    return QStringLiteral("Passt. Gegenstelle: ") + text;
}

QString ImportFeedback::toolTip() const
{
    if (kind == Kind::failed)
        return text;
    if (warning)
        return *warning;
    return QStringLiteral("Gegenstelle: ") + text;
}
