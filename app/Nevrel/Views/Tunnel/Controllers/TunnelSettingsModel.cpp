#include "Views/Tunnel/Controllers/TunnelSettingsModel.h"

#include "Services/Tunnel/Router/TunnelSetup.h"
#include "Views/Tunnel/Controllers/WireGuardImport.h"

#include "AppCore/DisplayText.h"

TunnelSettingsModel::TunnelSettingsModel(TunnelSetup& setup, WireGuardImport& import, std::function<Date()> now,
                                         QTimeZone timeZone, QObject* parent)
    : QObject(parent)
    , m_setup(setup)
    , m_import(import)
    , m_now(std::move(now))
    , m_timeZone(std::move(timeZone))
{
    connect(&m_setup, &TunnelSetup::changed, this, &TunnelSettingsModel::changed);
}

bool TunnelSettingsModel::hasConfiguration() const
{
    return m_setup.record().hasConfiguration();
}

TunnelPhase TunnelSettingsModel::phase() const
{
    return TunnelPhase::from(m_setup.record().mode, m_setup.route(), m_setup.runState(), m_setup.tunnelFailure());
}

TunnelText::Status TunnelSettingsModel::status() const
{
    return TunnelText::status(phase());
}

QString TunnelSettingsModel::fileNameText() const
{
    return m_setup.record().fileName.value_or(QStringLiteral("–"));
}

QString TunnelSettingsModel::endpoint() const
{
    const TunnelRecord record = m_setup.record();
    return record.summary ? record.summary->endpoint : QString();
}

QString TunnelSettingsModel::lastConnectionText() const
{
    const std::optional<TunnelLastConnection> last = m_setup.record().lastConnection;
    if (!last)
        return QStringLiteral("noch nie");
    return TunnelText::lastConnection(DisplayText::dayAndTime(last->date, m_now(), m_timeZone), last->via);
}

TunnelMode TunnelSettingsModel::mode() const
{
    return m_setup.record().mode;
}

QString TunnelSettingsModel::testButtonTitle() const
{
    return m_setup.isTesting() ? QStringLiteral("Teste …") : QStringLiteral("Jetzt testen");
}

bool TunnelSettingsModel::canTest() const
{
    return !m_setup.isTesting();
}

std::optional<TunnelSettingsModel::TestLine> TunnelSettingsModel::testLine() const
{
    const std::optional<TunnelTestOutcome> outcome = m_setup.testOutcome();
    if (!outcome)
        return std::nullopt;
    return TestLine{outcome->message(), outcome->kind == TunnelTestOutcome::Kind::ok};
}

std::optional<QString> TunnelSettingsModel::routeProblem() const
{
    return m_setup.routeProblem();
}

void TunnelSettingsModel::chooseMode(TunnelMode mode)
{
    m_setup.chooseMode(mode);
}

void TunnelSettingsModel::test()
{
    if (canTest())
        m_setup.testNow();
}

void TunnelSettingsModel::replace(int index)
{
    m_import.choose(index, this, [this](const ImportFeedback& feedback) { setFeedback(feedback); });
}

void TunnelSettingsModel::setFeedback(const ImportFeedback& feedback)
{
    m_feedback = feedback;
    emit changed();
}

void TunnelSettingsModel::remove()
{
    m_setup.removeTunnel();
    m_feedback.reset();
    emit changed();
}
