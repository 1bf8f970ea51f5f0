#include "Services/Popup/PopupWorkService.h"

#include "Models/CameraAction.h"
#include "Models/WebhookMapping.h"
#include "Services/Events/EventLog.h"

#include "AppCore/DisplayText.h"

#include <QFutureWatcher>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPopupWork, "nevrel.popup")

PopupWorkService::PopupWorkService(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    if (!m_env.clock)
        m_env.clock = [] { return Date::now(); };
}

QString PopupWorkService::actionDoneText(const QString& title)
{
    return DisplayText::quoted(title) + QStringLiteral(" ausgeführt");
}

QString PopupWorkService::actionFailedText(const QString& title, const QString& reason)
{
    return DisplayText::quoted(title) + QStringLiteral(" fehlgeschlagen – ") + reason;
}

QString PopupWorkService::importDoneText(const QString& name)
{
    return DisplayText::quoted(name) + QStringLiteral(" hinzugefügt");
}

QString PopupWorkService::importFailedText(const QString& fileName, const QString& reason)
{
    return DisplayText::quoted(fileName) + QStringLiteral(" nicht hinzugefügt – ") + reason;
}

void PopupWorkService::runAction(const CameraAction& action, const QUuid& entryId, ActionShown shown)
{
    const QString title = action.title.trimmed();
    // The service is the request's context: a closing popup no longer
    // takes it along.
    m_env.actions.trigger(
        action, this, [this, title, entryId, shown = std::move(shown)](CameraActionRunner::Result result) {
            if (shown && shown(result))
                return;
            const QString quotedTitle = QStringLiteral("\"") + title + QStringLiteral("\"");
            if (result.ok()) {
                qCInfo(lcPopupWork).noquote() << "Camera action" << quotedTitle << "done with status" << result.status()
                                              << "where its popup could not show it";
                record(entryId, actionDoneText(title));
            } else {
                const QString reason = result.error().errorDescription();
                qCWarning(lcPopupWork).noquote() << QStringLiteral("Camera action ") + quotedTitle +
                                                        QStringLiteral(" failed: ") + reason +
                                                        QStringLiteral(" (where its popup could not show it)");
                record(entryId, actionFailedText(title, reason));
            }
        });
}

void PopupWorkService::followImport(const QUuid& entryId, const QString& fileName, QFuture<SoundImportResult> import,
                                    ImportShown shown)
{
    auto* watcher = new QFutureWatcher<SoundImportResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, entryId, fileName, shown = std::move(shown)] {
        watcher->deleteLater();
        const SoundImportResult result = watcher->future().result();
        if (shown && shown(result))
            return;
        if (result.ok()) {
            qCInfo(lcPopupWork).noquote()
                << "Sound file" << fileName << "imported as" << result->name << "after its popup closed";
            record(entryId, importDoneText(result->name));
        } else {
            const QString reason = result.error().errorDescription();
            qCWarning(lcPopupWork).noquote()
                << "Sound file" << fileName << "not imported:" << reason << "(where its popup could not show it)";
            record(entryId, importFailedText(fileName, reason));
        }
    });
    watcher->setFuture(import);
}

void PopupWorkService::record(const QUuid& entryId, const QString& text)
{
    const std::optional<WebhookMapping> mapping = m_env.mappingForEntry ? m_env.mappingForEntry(entryId) : std::nullopt;
    if (!mapping) {
        qCInfo(lcPopupWork) << "Its camera entry is gone; the result is not listed";
        return;
    }
    m_env.log.record(*mapping, text, m_env.clock());
}
